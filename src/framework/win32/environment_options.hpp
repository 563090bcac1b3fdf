#pragma once
#include "framework/win32/com.hpp"
#include "framework/win32/webview2.hpp"

namespace kelmor::framework::win32 {

// The options the web view environment is created with: no extra browser arguments (the web
// view's own user agent, the system's proxy settings), the web view's language, the browser
// version this SDK was made for, no single sign-on with the system account, and browser
// extensions on or off.
ComRef<ICoreWebView2EnvironmentOptions> make_environment_options(bool browser_extensions);

}  // namespace kelmor::framework::win32
