#include "launcher/download.hpp"

#include <utility>

#include "base/ascii.hpp"
#include "base/sha256.hpp"
#include "catalog/messages.hpp"
#include "catalog/update_server.hpp"
#include "framework/app_handle.hpp"
#include "launcher/download_file.hpp"
#include "launcher/download_progress.hpp"
#include "launcher/messages.hpp"
#include "launcher/records.hpp"

namespace kelmor {

namespace {

std::unexpected<Message> fail(std::string_view message) {
    return std::unexpected(Message(message));
}

}  // namespace

asio::awaitable<Result<void>> download_package(framework::AppHandle& app, HttpClient& client,
                                               Product product, Package package,
                                               std::filesystem::path installer_file,
                                               std::string base_url) {
    auto response = co_await update_server_get(client, installer_path(product, package.version),
                                               std::move(base_url));
    if (!response)
        co_return std::unexpected(std::move(response.error()));
    if (const auto declared = response->content_length(); declared && *declared != package.bytes)
        co_return fail(launcher_messages::package_size_mismatch);

    auto file = co_await DownloadFile::create(app.runtime().blocking(), std::move(installer_file));
    if (!file)
        co_return fail(launcher_messages::download_file_not_opened);

    Sha256 digest;
    DownloadProgress progress(package.bytes);
    for (;;) {
        auto chunk = co_await response->next_chunk();
        if (!chunk) {
            co_await file->close();
            co_return fail(catalog_messages::download_interrupted);
        }
        if (!*chunk)
            break;
        const bool report_due = progress.count((*chunk)->size());
        if (progress.downloaded() > package.bytes) {
            co_await file->close();  // the offending chunk is not written
            co_return fail(launcher_messages::package_size_mismatch);
        }
        const auto written = co_await file->write(std::move(**chunk));
        if (!written) {
            co_await file->close();
            co_return fail(launcher_messages::download_file_not_saved);
        }
        digest.update(*written);
        if (auto spent = file->take_written_buffer())
            response->recycle(std::move(*spent));
        if (report_due) {
            // The page may not listen; a lost event does not matter to the download.
            app.events().emit(
                PROGRESS_EVENT,
                serialize_progress_payload({product, progress.downloaded(), package.bytes, false}));
        }
    }
    const bool flushed = co_await file->flush();
    co_await file->close();
    if (!flushed)
        co_return fail(launcher_messages::download_not_completed);
    if (progress.downloaded() != package.bytes ||
        !ascii_iequal(digest.finish_hex(), package.sha256))
        co_return fail(launcher_messages::package_check_failed);
    co_return Result<void>{};
}

}  // namespace kelmor
