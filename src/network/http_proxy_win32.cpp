#include <windows.h>

#include <string>

#include "base/utf16.hpp"
#include "network/http_proxy.hpp"
#include "network/windows_proxy.hpp"

namespace kelmor::network {

namespace {

constexpr const wchar_t* INTERNET_SETTINGS =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// A text value of the Internet Settings in UTF-8; empty when it is missing or of another type.
std::string read_text(const wchar_t* name) {
    std::u16string text;
    DWORD size = 0;
    for (LSTATUS status = ERROR_MORE_DATA; status == ERROR_MORE_DATA;) {
        // The value may grow between asking for its size and reading it: ask again then.
        status = RegGetValueW(HKEY_CURRENT_USER, INTERNET_SETTINGS, name, RRF_RT_REG_SZ, nullptr,
                              nullptr, &size);
        if (status != ERROR_SUCCESS)
            return {};
        text.assign(size / sizeof(char16_t), u'\0');
        status = RegGetValueW(HKEY_CURRENT_USER, INTERNET_SETTINGS, name, RRF_RT_REG_SZ, nullptr,
                              text.data(), &size);
        if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)
            return {};
    }
    text.resize(size / sizeof(char16_t));
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return base::utf8_from_utf16(text);
}

bool read_switch(const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    return RegGetValueW(HKEY_CURRENT_USER, INTERNET_SETTINGS, name, RRF_RT_DWORD, nullptr, &value,
                        &size) == ERROR_SUCCESS &&
           value != 0;
}

class WindowsProxy final : public ProxySource {
  public:
    WindowsProxy()
        : variables_(ProxySettings::from_environment()),
          settings_{read_switch(L"ProxyEnable"), read_text(L"ProxyServer"),
                    read_text(L"ProxyOverride")} {}

    ProxyRoute route_for(std::string_view url) const override {
        return windows_route(variables_, settings_, url);
    }

  private:
    const ProxySettings variables_;
    const InternetSettings settings_;
};

}  // namespace

std::unique_ptr<ProxySource> system_proxy() {
    return std::make_unique<WindowsProxy>();
}

}  // namespace kelmor::network
