/*
 * Streams an installer from the update server into a new file while counting its bytes, hashing
 * them and reporting progress. The declared length, the running count and the final count must all
 * equal package.bytes, and the SHA-256 digest must match the package's hex value regardless of
 * letter case. Each chunk goes through DownloadFile, whose finished buffer is handed back to the
 * response for reuse. Every failure after the file opens closes it before returning its message.
 */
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

namespace kelmor::launcher {

using base::fail;

asio::awaitable<base::Result<void>> download_package(
    framework::AppHandle& app, network::HttpClient& client, machine::Machine& machine,
    catalog::Product product, catalog::Package package, std::filesystem::path installer_file,
    std::string base_url) {
    auto response = co_await catalog::update_server_get(
        client, catalog::installer_path(product, package.version), std::move(base_url));
    if (!response)
        co_return std::unexpected(std::move(response.error()));
    // A missing Content-Length is allowed; only a declared length that differs fails early, before
    // any file is created.
    if (const auto declared = response->content_length(); declared && *declared != package.bytes)
        co_return fail(messages::PACKAGE_SIZE_MISMATCH);

    auto file =
        co_await DownloadFile::create(machine, app.runtime().blocking(), std::move(installer_file));
    if (!file)
        co_return fail(messages::DOWNLOAD_FILE_NOT_OPENED);

    base::Sha256 digest;
    DownloadProgress progress(package.bytes);
    for (;;) {
        auto chunk = co_await response->next_chunk();
        // next_chunk gives a failure, an empty optional at the end of the body, or the next chunk.
        if (!chunk) {
            co_await file->close();
            co_return fail(catalog::messages::DOWNLOAD_INTERRUPTED);
        }
        if (!*chunk)
            break;
        const bool report_due = progress.count((*chunk)->size());
        // The count is already updated, so an oversized body stops at the first chunk that passes
        // the expected size.
        if (progress.downloaded() > package.bytes) {
            co_await file->close();  // the offending chunk is not written
            co_return fail(messages::PACKAGE_SIZE_MISMATCH);
        }
        const auto written = co_await file->write(std::move(**chunk));
        if (!written) {
            co_await file->close();
            co_return fail(messages::DOWNLOAD_FILE_NOT_SAVED);
        }
        // The digest reads the view that write returns, which refers to the buffer now held by the
        // write in flight.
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
    // flush waits for the last write in flight and reports its outcome; close waits as well but
    // discards the outcome, so the result is taken first.
    const bool flushed = co_await file->flush();
    co_await file->close();
    if (!flushed)
        co_return fail(messages::DOWNLOAD_NOT_COMPLETED);
    // A short body also fails here: for example, 900 of 1000 bytes ends the loop normally but
    // fails the count check.
    if (progress.downloaded() != package.bytes ||
        !base::ascii_iequal(digest.finish_hex(), package.sha256))
        co_return fail(messages::PACKAGE_CHECK_FAILED);
    co_return base::Result<void>{};
}

}  // namespace kelmor::launcher
