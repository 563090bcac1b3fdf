#include "framework/bridge_script.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>

namespace kelmor::framework {
namespace {

std::string make_call_key() {
    std::array<std::uint8_t, 32> bytes{};
    randombytes_buf(bytes.data(), bytes.size());  // the system's random source, on both platforms
    static constexpr char hex[] = "0123456789abcdef";
    std::string key;
    for (const std::uint8_t b : bytes) {
        key += hex[b >> 4];
        key += hex[b & 15];
    }
    return key;
}

// Each web view's channel, as `post(fields)`: sends {key, command, args} and gives a promise of
// the answer envelope. WebKit's script message handler answers each message itself.
constexpr std::string_view WEBKIT_CHANNEL = R"js(
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers['@HANDLER@'];
  if (!channel || window.__KELMOR_HOST__) return;
  const send = channel.postMessage.bind(channel);
  const post = (fields) => send(JSON.stringify(fields));
)js";

// WebView2's message channel carries no answers of its own: each call has a number, and the
// program posts {id, ok} or {id, err} back to the document.
constexpr std::string_view WEBVIEW2_CHANNEL = R"js(
  const webview = window.chrome && window.chrome.webview;
  if (!webview || window.__KELMOR_HOST__) return;
@GUARD@
  const send = webview.postMessage.bind(webview);
  const waiting = new Map();
  let nextCall = 1;
  webview.addEventListener('message', (event) => {
    const reply = event.data;
    if (reply === null || typeof reply !== 'object' || !waiting.has(reply.id)) return;
    const settle = waiting.get(reply.id);
    waiting.delete(reply.id);
    settle(reply);
  });
  const post = (fields) => {
    const id = nextCall++;
    const text = JSON.stringify({ ...fields, id });
    return new Promise((settle) => {
      waiting.set(id, settle);
      send(text);
    });
  };
)js";

// The keyed WebView2 bridge does nothing outside the top document of the private origin; the
// location cannot be changed by the page before this runs.
constexpr std::string_view WEBVIEW2_GUARD =
    "  if (window.top !== window || window.location.origin !== '@ORIGIN@') return;";

// The page sees only __KELMOR_HOST__. The key and the channel live in the closure, captured before
// any script of the page runs; a document that already has a bridge keeps it, so the keyed one,
// injected first into documents of the private origin, wins there. Answers come back as
// {"ok": value} or {"err": value}; the promise rejects with the plain error value (for refusals of
// the web view itself, the message text).
constexpr std::string_view BRIDGE = R"js(
  const key = '@KEY@';
  const listeners = new Map();
  let nextId = 1;
  const invoke = (command, args) => {
    let sent;
    try {
      sent = post({ key, command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return sent.then(
      (reply) => {
        if (reply !== null && typeof reply === 'object' && 'err' in reply) throw reply.err;
        return reply === null || typeof reply !== 'object' ? reply : reply.ok;
      },
      (error) => { throw error instanceof Error ? error.message : error; });
  };
  const listen = (event, handler) => {
    const id = nextId++;
    event = String(event);
    return invoke('framework:event|listen', { event, handler: id }).then(() => {
      listeners.set(id, { event, handler });
      return () => {
        listeners.delete(id);
        return invoke('framework:event|unlisten', { event, eventId: id });
      };
    });
  };
  Object.defineProperty(window, '__KELMOR_HOST_EMIT__', {
    value: (event, payload) => {
      for (const entry of [...listeners.values()]) {
        if (entry.event !== event) continue;
        try { entry.handler({ event, payload }); } catch (error) { console.error(error); }
      }
    },
  });
  Object.defineProperty(window, '__KELMOR_HOST__', {
    value: Object.freeze({ invoke, listen }),
    enumerable: true,
  });
)js";

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

std::string_view call_key() {
    static const std::string key = make_call_key();
    return key;
}

std::string bridge_script_with_key(WebViewKind kind, std::string_view key) {
    std::string script = "(() => {\n  'use strict';";
    if (kind == WebViewKind::webkit) {
        script += WEBKIT_CHANNEL;
    } else {
        std::string channel(WEBVIEW2_CHANNEL);
        replace_all(channel, "@GUARD@\n", key.empty() ? "" : std::string(WEBVIEW2_GUARD) + "\n");
        script += channel;
    }
    script += BRIDGE;
    script += "})();\n";
    replace_all(script, "@HANDLER@", IPC_HANDLER);
    replace_all(script, "@ORIGIN@", WEBVIEW2_PRIVATE_ORIGIN);
    replace_all(script, "@KEY@", key);
    return script;
}

std::string bridge_script(WebViewKind kind) {
    return bridge_script_with_key(kind, {});
}

std::string private_bridge_script(WebViewKind kind) {
    return bridge_script_with_key(kind, call_key());
}

}  // namespace kelmor::framework
