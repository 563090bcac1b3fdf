#pragma once
#include <string>
#include <string_view>

namespace kelmor::framework {

// The page's private origin. WebKitGTK cannot hand the "http" scheme to the program, so the page is
// served from a custom scheme of its own; the start page is PRIVATE_ORIGIN + "/index.html".
inline constexpr std::string_view PRIVATE_SCHEME = "kelmor";
inline constexpr std::string_view PRIVATE_ORIGIN = "kelmor://localhost";

// The host bridge's IPC endpoints, as the page's content security policy names them in connect-src.
// The bridge talks over a script message handler of the web view, which no network policy governs;
// the two texts name that channel so the policy lets the page reach nothing else.
inline constexpr std::string_view IPC_SCHEME = "kelmor-ipc:";
inline constexpr std::string_view IPC_ORIGIN = "kelmor-ipc://localhost";

// Name of the web view's script message handler that carries the calls.
inline constexpr std::string_view IPC_HANDLER = "kelmor";

// The per-start call key: random, made once per process on first use; only the private bridge
// script and the framework's call check know it.
std::string_view call_key();

// The host bridge script without a key: it defines window.__KELMOR_HOST__ with invoke(command,
// args) and listen(event, handler) in any document, whose calls then reach no command. Inject it
// at document start, top frame only.
std::string bridge_script();

// The same bridge with this start's call key built in. Only documents of the private origin may
// be given it (the framework injects it there, ahead of the global scripts).
std::string private_bridge_script();

}  // namespace kelmor::framework
