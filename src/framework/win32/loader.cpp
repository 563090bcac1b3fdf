/*
 * Starts the web view environment through the loader library that sits in the program's own
 * folder, and builds the messages a user reads when that fails. create_environment_with_loader
 * finds the running executable's folder, loads the library from there, looks up its creation entry
 * point and calls it. Only a failure to start is reported here; the environment itself arrives
 * later through the completion handler. user_data_folder puts the web view's data under the user's
 * local application data.
 */
#include "framework/win32/loader.hpp"

#include <shlobj.h>

#include <cstdio>

#include "framework/win32/com.hpp"
#include "framework/win32/wide_text.hpp"

namespace kelmor::framework::win32 {
namespace {

constexpr wchar_t LOADER_NAME[] = L"WebView2Loader.dll";

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

// Eight upper-case hex digits with a 0x prefix, so a result of -1 prints as 0xFFFFFFFF; 16
// characters hold the prefix, the digits and the terminator.
std::string hex(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

std::wstring program_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        // A truncated path comes back with a length equal to the buffer size. For example, a
        // 300-character path in the first 260-character buffer returns 260, the buffer doubles to
        // 520, and the next call fits.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // The trailing separator is kept so the library name can be appended directly; a path with no
    // separator gives an empty folder.
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

}  // namespace

std::string runtime_missing(HRESULT result) {
    return "the Microsoft Edge WebView2 Runtime is not installed or cannot start (" + hex(result) +
           "); install the WebView2 Runtime from "
           "https://developer.microsoft.com/microsoft-edge/webview2/";
}

std::expected<void, std::string> create_environment_with_loader(
    const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    // Only the copy that ships beside the program, never one found along the search path. It
    // stays loaded for the rest of the process.
    const std::wstring path = program_folder() + LOADER_NAME;
    // With a full path, this flag makes the library's own dependencies be searched from its folder
    // first.
    const HMODULE loader = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!loader)
        return std::unexpected("WebView2Loader.dll is missing beside the program (error " +
                               std::to_string(GetLastError()) + "); reinstall KELMOR Launcher");
    // Going through void* turns the generic procedure address into the typed function pointer.
    const auto create = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(
        GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!create)
        return std::unexpected(
            "WebView2Loader.dll beside the program has no "
            "CreateCoreWebView2EnvironmentWithOptions; "
            "reinstall KELMOR Launcher");
    // A null browser folder leaves the choice of the installed runtime to the loader.
    const HRESULT started = create(nullptr, user_data_folder.c_str(), options, done);
    if (FAILED(started))
        return std::unexpected(runtime_missing(started));
    return {};
}

std::expected<std::wstring, std::string> user_data_folder(std::string_view identifier) {
    CoTaskText local;
    const HRESULT found =
        SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, local.put());
    if (FAILED(found) || local.view().empty())
        return std::unexpected("cannot find the local application data folder (" + hex(found) +
                               ")");
    // For example, identifier "app" gives the local application data path followed by \app.
    return std::wstring(local.view()) + L"\\" + wide(identifier);
}

}  // namespace kelmor::framework::win32
