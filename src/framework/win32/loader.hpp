#pragma once
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "framework/win32/webview2.hpp"

namespace kelmor::framework::win32 {

// Starts creating the web view environment with the user data folder and options; its result goes
// to `done` on this thread's message loop. Fails at once with the line for the user when the
// creation cannot even start.
using EnvironmentFactory = std::function<std::expected<void, std::string>(
    const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)>;

// The factory of the program: WebView2Loader.dll from the program's own folder.
std::expected<void, std::string> create_environment_with_loader(
    const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

// What a user reads when the environment could not be created: it names the WebView2 Runtime,
// which is what a Windows user installs.
std::string runtime_missing(HRESULT result);

// The web view's data folder: the identifier's folder in the user's local application data, never
// beside the program, whose folder may be read-only.
std::expected<std::wstring, std::string> user_data_folder(std::string_view identifier);

}  // namespace kelmor::framework::win32
