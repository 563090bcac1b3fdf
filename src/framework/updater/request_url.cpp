/*
 * Builds the manifest address from an endpoint template. The running version is percent-encoded,
 * and each placeholder is replaced first in its encoded form, then in its plain form. libcurl's
 * URL parser then decides whether the result is absolute.
 */
#include "framework/updater/request_url.hpp"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <utility>

namespace kelmor::framework::updater {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a value that itself contains the placeholder
    // is not replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

}  // namespace

std::string encode_version_for_url(std::string_view version) {
    constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : version) {
        auto c = static_cast<unsigned char>(ch);
        // Example: "1.0.0+build" becomes "1.0.0%2Bbuild"; a space (0x20) and other printable ASCII
        // pass unchanged.
        if (c < 0x20 || c == 0x7F || c == '+' || c > 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

bool is_absolute_url(std::string_view text) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) {
        return false;
    }
    // libcurl needs a terminated string, which a string_view does not promise.
    std::string copy(text);
    // Without a default-scheme flag the parser rejects relative text, and CURLU_NON_SUPPORT_SCHEME
    // lets schemes that libcurl cannot fetch pass as well.
    return curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) ==
           CURLUE_OK;
}

std::expected<std::string, Error> format_endpoint(std::string_view endpoint,
                                                  const EndpointValues& values) {
    std::string version = encode_version_for_url(values.current_version);
    const std::array<std::pair<std::string_view, std::string_view>, 8> replacements{{
        {"%7B%7Bcurrent_version%7D%7D", version},
        {"%7B%7Btarget%7D%7D", values.target},
        {"%7B%7Barch%7D%7D", values.arch},
        {"%7B%7Bbundle_type%7D%7D", values.bundle_type},
        {"{{current_version}}", version},
        {"{{target}}", values.target},
        {"{{arch}}", values.arch},
        {"{{bundle_type}}", values.bundle_type},
    }};
    std::string url(endpoint);
    for (const auto& [placeholder, value] : replacements) {
        replace_all(url, placeholder, value);
    }
    if (!is_absolute_url(url)) {
        return std::unexpected(make_error(ErrorCode::invalid_url, "not an absolute URL: " + url));
    }
    return url;
}

}  // namespace kelmor::framework::updater
