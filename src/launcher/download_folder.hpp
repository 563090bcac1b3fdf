#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

#include "machine/machine.hpp"

namespace kelmor::launcher {

// A new, empty temporary folder of the machine that belongs to one installation. It is
// removed with everything in it when the owner lets it go, on every path; a removal that fails
// (a file still held open by another process) leaves it behind.
class DownloadFolder {
  public:
    // Nothing when the folder cannot be created.
    static std::optional<DownloadFolder> create(machine::Machine& machine, std::string_view prefix);

    DownloadFolder(DownloadFolder&& other) noexcept;
    DownloadFolder& operator=(DownloadFolder&& other) noexcept;
    DownloadFolder(const DownloadFolder&) = delete;
    DownloadFolder& operator=(const DownloadFolder&) = delete;
    ~DownloadFolder();

    const std::filesystem::path& path() const { return path_; }

  private:
    explicit DownloadFolder(std::filesystem::path path) : path_(std::move(path)) {}
    void remove() noexcept;

    std::filesystem::path path_;  // empty once moved from
};

}  // namespace kelmor::launcher
