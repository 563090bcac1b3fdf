#pragma once
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "machine/machine.hpp"

namespace kelmor::launcher {

// The installer file of one download, created and written on the runtime's blocking pool with at
// most one write in flight: write() hands a chunk over and returns, so that the task can hash it
// and read on while it is written; the next write() or flush() first waits for that write.
// Dropping the object (also with its task) closes the file once a write still in flight is done.
class DownloadFile {
  public:
    // Creates `path` on the machine as a new file, for writing only; nothing when an entry of that
    // name exists or the file cannot be created. The machine must outlive the file.
    static asio::awaitable<std::optional<DownloadFile>> create(machine::Machine& machine,
                                                               asio::any_io_executor blocking,
                                                               std::filesystem::path path);

    DownloadFile(DownloadFile&&) noexcept;
    DownloadFile& operator=(DownloadFile&&) noexcept;
    ~DownloadFile();

    // Waits for the previous write; nothing when it failed (and `chunk` is not written). Otherwise
    // starts writing `chunk` and returns a view of it that stays valid until the next call.
    asio::awaitable<std::optional<std::string_view>> write(std::string chunk);

    // The buffer of a finished write, for the caller to reuse; nothing when none is free.
    std::optional<std::string> take_written_buffer();

    // Waits until every write has been carried out; false when the last one failed.
    asio::awaitable<bool> flush();

    // Waits for a write still in flight, whatever its result, and closes the file.
    asio::awaitable<void> close();

  private:
    struct Handle;
    DownloadFile(asio::any_io_executor blocking, std::shared_ptr<Handle> handle);
    asio::awaitable<bool> wait_for_write();

    asio::any_io_executor blocking_;
    std::shared_ptr<Handle> handle_;
    std::shared_ptr<std::string> in_flight_;
    std::optional<std::string> written_;
};

}  // namespace kelmor::launcher
