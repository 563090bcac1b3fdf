#pragma once
#include <cstdint>

namespace kelmor::launcher {

// Spacing of the download's progress events.
inline constexpr std::uint64_t PROGRESS_STEP_BYTES = 524288;

// When a download reports its progress: once more than PROGRESS_STEP_BYTES - 1 bytes came in since
// the last report, and when the expected total is reached.
class DownloadProgress {
  public:
    explicit DownloadProgress(std::uint64_t total) : total_(total) {}

    // Counts a chunk; true when a report of downloaded() is due now.
    bool count(std::uint64_t chunk_bytes) {
        downloaded_ += chunk_bytes;
        if (downloaded_ != total_ && downloaded_ - last_reported_ < PROGRESS_STEP_BYTES)
            return false;
        last_reported_ = downloaded_;
        return true;
    }

    std::uint64_t downloaded() const { return downloaded_; }
    std::uint64_t total() const { return total_; }

  private:
    std::uint64_t total_;
    std::uint64_t downloaded_ = 0;
    std::uint64_t last_reported_ = 0;
};

}  // namespace kelmor::launcher
