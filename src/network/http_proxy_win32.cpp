// Winsock before windows.h, as asio (through http_client.hpp) needs it.
#include <winsock2.h>

#include <windows.h>

#include <winhttp.h>

#include <mutex>

#include "base/utf16.hpp"
#include "base/wide.hpp"
#include "network/http_client.hpp"
#include "network/http_proxy.hpp"
#include "network/windows_proxy.hpp"

namespace kelmor::network {

namespace {

std::string take_text(LPWSTR text) {
    if (text == nullptr)
        return {};
    std::string utf8 = base::utf8_from_utf16(reinterpret_cast<const char16_t*>(text));
    GlobalFree(text);
    return utf8;
}

int milliseconds(std::chrono::milliseconds limit) {
    return static_cast<int>(limit.count());
}

// The current user's Internet Settings as WinHTTP reads them: a manual proxy with its bypass list,
// or an automatic configuration script that WinHTTP fetches and runs for each request's URL. When
// the script gives no answer, the manual settings apply, as they do for Windows' own clients.
class InternetSettingsProxy final : public ProxySource {
  public:
    InternetSettingsProxy() {
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
        if (!WinHttpGetIEProxyConfigForCurrentUser(&config))
            return;
        script_ = take_text(config.lpszAutoConfigUrl);
        servers_ = take_text(config.lpszProxy);
        bypass_ = take_text(config.lpszProxyBypass);
    }

    ~InternetSettingsProxy() override {
        if (session_ != nullptr)
            WinHttpCloseHandle(session_);
    }

    InternetSettingsProxy(const InternetSettingsProxy&) = delete;
    InternetSettingsProxy& operator=(const InternetSettingsProxy&) = delete;

    ProxyRoute route_for(std::string_view url) const override {
        if (!script_.empty()) {
            if (auto route = script_route(url))
                return std::move(*route);
        }
        return manual_proxy_route(servers_, bypass_, url);
    }

  private:
    std::optional<ProxyRoute> script_route(std::string_view url) const {
        std::lock_guard lock(mutex_);
        if (session_ == nullptr) {
            // The script's own download goes out directly, within the client's time limits.
            session_ = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0);
            if (session_ == nullptr)
                return std::nullopt;
            WinHttpSetTimeouts(session_, milliseconds(HTTP_CONNECT_TIMEOUT),
                               milliseconds(HTTP_CONNECT_TIMEOUT), milliseconds(HTTP_READ_TIMEOUT),
                               milliseconds(HTTP_READ_TIMEOUT));
        }
        std::wstring script = base::wide_from_utf8(script_);
        WINHTTP_AUTOPROXY_OPTIONS options{};
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script.c_str();
        WINHTTP_PROXY_INFO info{};
        if (!WinHttpGetProxyForUrl(session_, base::wide_from_utf8(url).c_str(), &options, &info))
            return std::nullopt;
        const std::string servers = take_text(info.lpszProxy);
        const std::string bypass = take_text(info.lpszProxyBypass);
        if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY)
            return ProxyRoute{};
        return manual_proxy_route(servers, bypass, url);
    }

    std::string script_;
    std::string servers_;
    std::string bypass_;
    mutable std::mutex mutex_;
    mutable HINTERNET session_ = nullptr;
};

}  // namespace

std::unique_ptr<ProxySource> system_proxy() {
    return std::make_unique<InternetSettingsProxy>();
}

}  // namespace kelmor::network
