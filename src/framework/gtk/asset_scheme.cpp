/*
 * Serves the private scheme. Each request for the private origin is answered on a runtime worker
 * by the description's asset handler. The answer becomes a WebKit response back on the main
 * thread. Other URIs fail with a not-found error.
 */
#include <asio/post.hpp>
#include <memory>
#include <string_view>

#include "framework/bridge_script.hpp"
#include "framework/gtk/app.hpp"
#include "framework/gtk/main_thread.hpp"

namespace kelmor::framework::gtk {
namespace {

void finish(WebKitURISchemeRequest* request, const AssetResponse& answer) {
    // g_bytes_new copies the body and the stream keeps its own reference, so the local reference
    // is dropped at once.
    GBytes* body = g_bytes_new(answer.body.data(), answer.body.size());
    GRef<GInputStream> stream =
        GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body));
    g_bytes_unref(body);
    GRef<WebKitURISchemeResponse> response = GRef<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), gint64(answer.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), guint(answer.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) {
        // The Content-Type header, matched case-insensitively, sets the response's content type;
        // every other header is appended as given.
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
            webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
        } else {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    App& app = *static_cast<App*>(data);
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    if (!is_private_origin_uri(uri)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The asset server decompresses on the runtime; the answer goes back on the main thread.
    // The request's only reference travels with the job, so it is released on the main thread.
    auto held = std::make_shared<GRef<WebKitURISchemeRequest>>(
        GRef<WebKitURISchemeRequest>::share(request));
    const std::string path(uri.substr(PRIVATE_ORIGIN.size()));
    // Without an asset handler every request gets a plain-text 500 "no assets" answer.
    asio::post(app.runtime_pool.workers(), [&app, held = std::move(held), path]() mutable {
        auto answer = std::make_shared<AssetResponse>(
            app.description.assets
                ? app.description.assets(path)
                : AssetResponse{500, {{"Content-Type", "text/plain"}}, "no assets"});
        // finish runs on the main thread with the request still held by the job.
        post_to_main([held = std::move(held), answer] { finish(held->get(), *answer); });
    });
}

}  // namespace

// Needs app.context, so run() calls it after creating the web context.
void register_private_scheme(App& app) {
    const std::string scheme(PRIVATE_SCHEME);
    webkit_web_context_register_uri_scheme(app.context.get(), scheme.c_str(), on_request, &app,
                                           nullptr);
}

}  // namespace kelmor::framework::gtk
