#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace kelmor::launcher {

// The platform's open file of one download (download_file_posix.cpp / download_file_win32.cpp):
// created new and for its owner alone, written from one thread at a time, closed once.
class NativeDownloadFile {
  public:
    // Nothing when an entry of that name, a link included, exists or the file cannot be created.
    static std::optional<NativeDownloadFile> create_new(const std::filesystem::path& path);

    NativeDownloadFile(NativeDownloadFile&& other) noexcept;
    NativeDownloadFile& operator=(NativeDownloadFile&&) = delete;
    ~NativeDownloadFile() { close(); }

    // The whole of `data`, or false.
    bool write_all(std::string_view data);
    void close();

  private:
    // The descriptor or the HANDLE; kClosed when none.
    static constexpr std::intptr_t CLOSED = -1;
    explicit NativeDownloadFile(std::intptr_t file) : file_(file) {}
    std::intptr_t file_;
};

}  // namespace kelmor::launcher
