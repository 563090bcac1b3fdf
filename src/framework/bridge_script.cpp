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

// The page sees only __KELMOR_HOST__. The key and the channel live in the closure, captured before
// any script of the page runs; a document that already has a bridge keeps it, so the keyed one,
// injected first into documents of the private origin, wins there. Answers come back as
// {"ok": value} or {"err": value}; the promise rejects with the plain error value (for refusals of
// the web view itself, the message text).
constexpr std::string_view SCRIPT_TEMPLATE = R"js((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers['@HANDLER@'];
  if (!channel || window.__KELMOR_HOST__) return;
  const key = '@KEY@';
  const post = channel.postMessage.bind(channel);
  const listeners = new Map();
  let nextId = 1;
  const invoke = (command, args) => {
    let message;
    try {
      message = JSON.stringify({ key, command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(message).then(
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
})();
)js";

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

std::string bridge_script_with_key(std::string_view key) {
    std::string script(SCRIPT_TEMPLATE);
    replace_all(script, "@HANDLER@", IPC_HANDLER);
    replace_all(script, "@KEY@", key);
    return script;
}

}  // namespace

std::string_view call_key() {
    static const std::string key = make_call_key();
    return key;
}

std::string bridge_script() {
    return bridge_script_with_key({});
}

std::string private_bridge_script() {
    return bridge_script_with_key(call_key());
}

}  // namespace kelmor::framework
