/*
 * Answers a webview's asset request from the embedded asset table. serve_asset strips the query,
 * the fragment, the private origin and a trailing slash, then percent-decodes what is left. It
 * tries the path, the path plus .html, its index.html and finally the root index.html. An HTML
 * page served under a non-empty policy gets fresh nonces in its placeholders and a
 * Content-Security-Policy header that is extended with those nonces and the page's stored hashes.
 * Every response names the private origin as its allowed origin.
 */
#include "config/asset_server.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "framework/bridge_script.hpp"

namespace kelmor::config {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "%XX" becomes its byte; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    // A decoded "%2F" becomes a literal "/" and "%5C" a "\", and lookup_key later treats both as
    // separators.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

// The lookup key of a path: its parts, separated by "/" or "\", joined by "/" behind one "/".
std::string lookup_key(std::string_view path) {
    std::string key;
    std::size_t start = 0;
    // start may equal the size after a trailing separator, and that empty last part adds nothing;
    // empty parts are dropped, so "a//b\c/" gives "/a/b/c", while "" gives "/".
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start) {
            key += '/';
            key.append(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return key.empty() ? "/" : key;
}

// Takes the text after the last dot of the last path part, so "a.b/c" has no extension and
// "x.tar.gz" gives "gz".
std::string_view extension_of(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

std::optional<std::string_view> type_from_extension(std::string_view extension) {
    struct Row {
        std::string_view extension, type;
    };
    static constexpr Row rows[] = {
        {"css", "text/css"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
    };
    for (const auto& row : rows) {
        if (row.extension == extension)
            return row.type;
    }
    return std::nullopt;
}

// Recognises the content from its first bytes.
std::string_view type_from_bytes(std::string_view bytes) {
    // Images are recognised by their fixed leading signatures; WEBP needs at least 12 bytes
    // because its tag sits at offset 8.
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return "image/webp";
    if (bytes.starts_with("\xFF\xD8\xFF"))
        return "image/jpeg";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))
        return "image/gif";
    std::size_t i = 0;
    // Leading white space is skipped before an HTML start is matched case-insensitively, so "
    // <!DOCTYPE HTML>" counts as HTML; anything else is application/octet-stream.
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' ||
                                bytes[i] == '\n' || bytes[i] == '\f'))
        ++i;
    const std::string_view text = bytes.substr(i);
    auto starts_with_nocase = [&](std::string_view prefix) {
        return base::ascii_iequal(text.substr(0, prefix.size()), prefix);
    };
    if (starts_with_nocase("<!doctype html") || starts_with_nocase("<html"))
        return "text/html";
    return "application/octet-stream";
}

std::string random_nonce() {
    std::random_device source;
    // Two draws of the device are joined, the first shifted up 32 bits, and the value is written
    // in decimal, at most 20 digits.
    const std::uint64_t value = (std::uint64_t(source()) << 32) | std::uint64_t(source());
    return std::to_string(value);
}

// Replaces each placeholder in the page by a fresh nonce and returns the nonces in page order.
std::vector<std::string> fill_nonces(std::string& page, std::string_view placeholder) {
    std::vector<std::string> nonces;
    std::size_t at = 0;
    // The search resumes after the inserted nonce, so a nonce is never searched for the
    // placeholder and each placeholder gets its own value.
    while ((at = page.find(placeholder, at)) != std::string::npos) {
        nonces.push_back(random_nonce());
        page.replace(at, placeholder.size(), nonces.back());
        at += nonces.back().size();
    }
    return nonces;
}

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

std::vector<Directive> parse_policy(std::string_view policy) {
    std::vector<Directive> directives;
    std::size_t start = 0;
    // Splits at each ";" and then at spaces and tabs: the first word is the directive's name and
    // the rest are its sources, and an empty part, like the one after a trailing ";", is dropped;
    // "default-src 'self'; connect-src" gives two directives, the second with no sources.
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos)
            end = policy.size();
        std::string_view text = policy.substr(start, end - start);
        Directive directive;
        std::size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
                ++i;
            std::size_t j = i;
            while (j < text.size() && text[j] != ' ' && text[j] != '\t')
                ++j;
            if (j > i) {
                if (directive.name.empty()) {
                    directive.name = text.substr(i, j - i);
                } else {
                    directive.sources.emplace_back(text.substr(i, j - i));
                }
            }
            i = j;
        }
        if (!directive.name.empty())
            directives.push_back(std::move(directive));
        start = end + 1;
    }
    return directives;
}

void extend_directive(std::vector<Directive>& directives, std::string_view name,
                      const std::vector<std::string>& nonces, const std::vector<CspHash>& hashes,
                      CspHashKind kind) {
    std::vector<std::string_view> kind_hashes;
    for (const auto& hash : hashes) {
        if (hash.kind == kind)
            kind_hashes.push_back(hash.source);
    }
    // With neither nonces nor hashes of this kind, the directive is left untouched and not even
    // created.
    if (nonces.empty() && kind_hashes.empty())
        return;
    Directive* directive = nullptr;
    for (auto& d : directives) {
        if (d.name == name)
            directive = &d;
    }
    if (directive == nullptr) {
        // A directive missing from the policy is added at its end.
        directive = &directives.emplace_back(Directive{std::string(name), {}});
    }
    auto& sources = directive->sources;
    // 'self' is kept or added because, once script-src or style-src exists, default-src no longer
    // applies to that kind of content.
    if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) {
        sources.emplace_back("'self'");
    }
    for (const auto& nonce : nonces) {
        sources.push_back("'nonce-" + nonce + "'");
    }
    for (auto hash : kind_hashes) {
        sources.emplace_back(hash);
    }
}

std::string join_policy(const std::vector<Directive>& directives) {
    std::string out;
    for (const auto& directive : directives) {
        if (!out.empty())
            out += "; ";
        out += directive.name;
        for (const auto& source : directive.sources) {
            out += ' ';
            out += source;
        }
    }
    return out;
}

}  // namespace

AssetResponse serve_asset(const AssetTable& table, std::string_view csp, std::string_view request) {
    // Query and fragment are never part of the path.
    request = request.substr(0, request.find_first_of("?#"));
    if (request.starts_with(framework::PRIVATE_ORIGIN)) {
        request.remove_prefix(framework::PRIVATE_ORIGIN.size());
    }
    if (request.ends_with('/'))
        request.remove_suffix(1);
    // Decoding runs once, so "%2541" becomes "%41", not "A".
    std::string path = base::utf8_lossy(percent_decode(request));
    if (path.starts_with('/'))
        path.erase(0, 1);
    // An empty path, as for "/" or the bare origin, serves index.html.
    if (path.empty())
        path = "index.html";

    std::optional<std::string> bytes;
    std::string key;
    // Candidates are tried in order: "docs" tries docs, docs.html, docs/index.html and then the
    // root index.html.
    for (const std::string& candidate :
         {path, path + ".html", path + "/index.html", std::string("index.html")}) {
        key = lookup_key(candidate);
        if ((bytes = table.get(key)))
            break;
    }

    AssetResponse response;
    response.headers.emplace_back("Access-Control-Allow-Origin",
                                  std::string(framework::PRIVATE_ORIGIN));
    if (!bytes) {
        // Status 500 with a text body is reached only when even the root index.html is absent from
        // the table.
        response.status = 500;
        response.headers.emplace_back("Content-Type", "text/plain");
        response.body = "asset not found: " + path;
        return response;
    }

    // The matched key, not the requested path, decides whether the policy is applied, so a path
    // served through its .html or index.html fallback is treated as a page.
    if (key.ends_with(".html") && !csp.empty()) {
        auto directives = parse_policy(csp);
        const auto hashes = table.page_hashes(key);
        const auto script_nonces = fill_nonces(*bytes, SCRIPT_NONCE_PLACEHOLDER);
        const auto style_nonces = fill_nonces(*bytes, STYLE_NONCE_PLACEHOLDER);
        extend_directive(directives, "script-src", script_nonces, hashes, CspHashKind::script);
        extend_directive(directives, "style-src", style_nonces, hashes, CspHashKind::style);
        response.headers.emplace_back("Content-Security-Policy", join_policy(directives));
    }

    // The type comes from the requested path's extension, and from the content's first bytes only
    // when that extension is missing or not in the list.
    const auto type = type_from_extension(extension_of(path));
    response.headers.emplace_back("Content-Type",
                                  std::string(type ? *type : type_from_bytes(*bytes)));
    response.body = std::move(*bytes);
    return response;
}

}  // namespace kelmor::config
