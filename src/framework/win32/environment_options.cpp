/*
 * Builds the WebView2 environment options object without WRL. EnvironmentOptions implements both
 * options interfaces on one COM object through ComObject and keeps every property in a plain
 * member. Text properties are optional wide strings, and each get hands out a fresh CoTaskMemAlloc
 * copy that the caller frees. make_environment_options creates the object with browser extensions
 * on or off and the target compatible browser version preset. Application passes it to its
 * environment factory.
 */
#include "framework/win32/environment_options.hpp"

#include <optional>
#include <string>

namespace kelmor::framework::win32 {
namespace {

// One base deriving from both interfaces, so ComObject can implement them together; QueryInterface
// answers for each, and the first also for IUnknown.
struct OptionsInterfaces : ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions6 {};

// The SDK's own options class needs WRL; this one keeps the same values in plain members.
class EnvironmentOptions final
    : public ComObject<OptionsInterfaces, ICoreWebView2EnvironmentOptions,
                       ICoreWebView2EnvironmentOptions6> {
  public:
    explicit EnvironmentOptions(bool browser_extensions)
        : browser_extensions_(browser_extensions) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return get(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        return put(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return get(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return put(language_, value); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return get(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        return put(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        return get(single_sign_on_, allow);
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        single_sign_on_ = allow;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) override {
        return get(browser_extensions_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL value) override {
        browser_extensions_ = value;
        return S_OK;
    }

  private:
    // An unset text reads as null, as the SDK's options class gives it.
    static HRESULT get(const std::optional<std::wstring>& text, LPWSTR* value) {
        if (!value)
            return E_POINTER;
        if (!text) {
            *value = nullptr;
            return S_OK;
        }
        // The copy belongs to the caller; E_OUTOFMEMORY when the allocation fails.
        return co_task_copy(*text, value);
    }
    // A null value makes the text unset again, so a later get returns null, not an empty string.
    static HRESULT put(std::optional<std::wstring>& text, LPCWSTR value) {
        text = value ? std::optional<std::wstring>(value) : std::nullopt;
        return S_OK;
    }
    static HRESULT get(BOOL flag, BOOL* value) {
        if (!value)
            return E_POINTER;
        *value = flag;
        return S_OK;
    }

    std::optional<std::wstring> arguments_;
    std::optional<std::wstring> language_;
    // Set from the build's macro, so this text starts out set.
    std::optional<std::wstring> target_version_{KELMOR_WEBVIEW2_TARGET_VERSION};
    BOOL single_sign_on_ = FALSE;
    // Set from the constructor's bool: true becomes 1, false 0.
    BOOL browser_extensions_;
};

}  // namespace

// The result holds the object's only reference, count 1.
ComRef<ICoreWebView2EnvironmentOptions> make_environment_options(bool browser_extensions) {
    return make_com<EnvironmentOptions, ICoreWebView2EnvironmentOptions>(browser_extensions);
}

}  // namespace kelmor::framework::win32
