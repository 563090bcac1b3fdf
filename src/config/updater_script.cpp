#include "config/updater_script.hpp"

namespace kelmor::config {

std::string updater_script() {
    // The bridge object is frozen, so the interface sits beside it under a name of its own.
    return R"js((() => {
  'use strict';
  const host = window.__KELMOR_HOST__;
  if (!host || window.__KELMOR_UPDATER__) return;
  Object.defineProperty(window, '__KELMOR_UPDATER__', {
    value: Object.freeze({
      check: (options) => host.invoke('framework:updater|check', options || {}),
      downloadAndInstall: (options) =>
        host.invoke('framework:updater|download_and_install', options || {}),
    }),
    enumerable: false, configurable: false, writable: false,
  });
})();
)js";
}

}  // namespace kelmor::config
