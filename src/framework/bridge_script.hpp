#pragma once
#include <array>
#include <string>
#include <string_view>

namespace kelmor::framework {

// The web view a host embeds decides how the page reaches the program: WebKitGTK on Linux,
// WebView2 on Windows. Both flavours exist on every platform, so that either bridge can be tested
// anywhere; HOST_WEB_VIEW is this build's.
enum class WebViewKind { webkit, webview2 };

// WebKitGTK cannot hand the "http" scheme to the program, so its page is served from a custom
// scheme; WebView2 hands the program every request of a host name it filters, so the page keeps
// the scheme http on a name that never reaches the network.
inline constexpr std::string_view WEBKIT_PRIVATE_ORIGIN = "kelmor://localhost";
inline constexpr std::string_view WEBVIEW2_PRIVATE_ORIGIN = "http://kelmor.localhost";

// The private scheme of the WebKit host.
inline constexpr std::string_view PRIVATE_SCHEME = "kelmor";

// WebKit's bridge talks over a script message handler of the web view, which no network policy
// governs; these two texts name that channel in the page's policy (connect-src), so the policy
// lets the page reach nothing else. WebView2's message channel has no address at all: its page's
// policy names no endpoint and so allows no connection.
inline constexpr std::string_view IPC_SCHEME = "kelmor-ipc:";
inline constexpr std::string_view IPC_ORIGIN = "kelmor-ipc://localhost";

// Name of WebKit's script message handler that carries the calls.
inline constexpr std::string_view IPC_HANDLER = "kelmor";

#ifdef _WIN32
inline constexpr WebViewKind HOST_WEB_VIEW = WebViewKind::webview2;
inline constexpr std::string_view PRIVATE_ORIGIN = WEBVIEW2_PRIVATE_ORIGIN;
inline constexpr std::array<std::string_view, 0> IPC_ENDPOINTS{};
#else
inline constexpr WebViewKind HOST_WEB_VIEW = WebViewKind::webkit;
inline constexpr std::string_view PRIVATE_ORIGIN = WEBKIT_PRIVATE_ORIGIN;
inline constexpr std::array<std::string_view, 2> IPC_ENDPOINTS{IPC_SCHEME, IPC_ORIGIN};
#endif

// The per-start call key: random, made once per process on first use; only the private bridge
// script and the framework's call check know it.
std::string_view call_key();

// The host bridge script without a key: it defines window.__KELMOR_HOST__ with invoke(command,
// args) and listen(event, handler) in any document, whose calls then reach no command. Inject it
// at document start.
std::string bridge_script(WebViewKind kind = HOST_WEB_VIEW);

// The same bridge with this start's call key built in. Only documents of the private origin may
// be given it (the host injects it there, ahead of the global scripts). WebView2 runs scripts in
// every document and frame, so its flavour checks first that it runs in the top document of the
// private origin and does nothing anywhere else.
std::string private_bridge_script(WebViewKind kind = HOST_WEB_VIEW);

// The same with a given key, for tests of the script.
std::string bridge_script_with_key(WebViewKind kind, std::string_view key);

}  // namespace kelmor::framework
