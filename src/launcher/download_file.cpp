#include <asio/experimental/concurrent_channel.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <utility>

#include "framework/runtime.hpp"
#include "launcher/download_file.hpp"

namespace kelmor::launcher {

// The open file and the signal by which the blocking pool reports a finished write to the task.
// Shared with the write in flight, so the file stays open until that write is done.
struct DownloadFile::Handle {
    Handle(std::unique_ptr<machine::WritableFile> native,
           const asio::any_io_executor& task_executor)
        : file(std::move(native)), write_done(task_executor, 1) {}

    // Closed only once no write is in flight: the job that wrote last may still hold the handle
    // for a moment after it reported, and the file must be closed before its caller runs it.
    std::unique_ptr<machine::WritableFile> file;
    asio::experimental::concurrent_channel<void(asio::error_code, bool)> write_done;
};

asio::awaitable<std::optional<DownloadFile>> DownloadFile::create(machine::Machine& machine,
                                                                  asio::any_io_executor blocking,
                                                                  std::filesystem::path path) {
    const asio::any_io_executor task_executor = co_await asio::this_coro::executor;
    // Built outside the co_await expression, where GCC 12 would destroy the closure twice.
    auto open_file = [&machine, path = std::move(path),
                      task_executor]() -> std::shared_ptr<Handle> {
        // Owner-only on every platform. The user's other programs (a virus scanner, an explorer
        // window) may open it meanwhile: the access list keeps everyone else out.
        auto native = machine.create_new_file(path, base::NewFileAccess::owner_only,
                                              {.read = true, .write = true, .remove = true});
        if (!native)
            return nullptr;
        return std::make_shared<Handle>(std::move(*native), task_executor);
    };
    auto handle = co_await framework::run_blocking(blocking, std::move(open_file));
    if (!handle)
        co_return std::nullopt;
    co_return DownloadFile(std::move(blocking), std::move(handle));
}

DownloadFile::DownloadFile(asio::any_io_executor blocking, std::shared_ptr<Handle> handle)
    : blocking_(std::move(blocking)), handle_(std::move(handle)) {}
DownloadFile::DownloadFile(DownloadFile&&) noexcept = default;
DownloadFile& DownloadFile::operator=(DownloadFile&&) noexcept = default;
DownloadFile::~DownloadFile() = default;

asio::awaitable<bool> DownloadFile::wait_for_write() {
    if (!in_flight_)
        co_return true;
    bool ok = false;
    const bool ready =
        handle_->write_done.try_receive([&](asio::error_code, bool result) { ok = result; });
    if (!ready)
        ok = co_await handle_->write_done.async_receive(asio::use_awaitable);
    // The write job let go of the buffer before it reported, so it can be handed back for reuse.
    if (in_flight_.use_count() == 1)
        written_ = std::move(*in_flight_);
    in_flight_.reset();
    co_return ok;
}

asio::awaitable<std::optional<std::string_view>> DownloadFile::write(std::string chunk) {
    if (!co_await wait_for_write())
        co_return std::nullopt;
    in_flight_ = std::make_shared<std::string>(std::move(chunk));
    asio::post(blocking_, [handle = handle_, data = in_flight_]() mutable {
        const bool ok = handle->file->write_all(*data).has_value();
        data.reset();
        handle->write_done.try_send(asio::error_code{}, ok);
    });
    co_return std::string_view(*in_flight_);
}

std::optional<std::string> DownloadFile::take_written_buffer() {
    if (!written_)
        return std::nullopt;
    return std::exchange(written_, std::nullopt);
}

asio::awaitable<bool> DownloadFile::flush() {
    co_return co_await wait_for_write();
}

asio::awaitable<void> DownloadFile::close() {
    co_await wait_for_write();
    handle_->file->close();
    handle_.reset();
}

}  // namespace kelmor::launcher
