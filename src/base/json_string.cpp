/*
 * Writes text as one quoted JSON string. Text that is not valid UTF-8 first goes through the lossy
 * decoder, so the output is always valid UTF-8. The quote, the backslash and the control bytes
 * below 0x20 are escaped, and every other byte, including each byte of a multibyte sequence, is
 * copied as it is.
 */
#include "base/json_string.hpp"

#include "base/utf8.hpp"

namespace kelmor::base {
namespace {

void append_escaped(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += HEX[byte >> 4];
                    out += HEX[byte & 0xf];
                } else {
                    out += c;
                }
        }
    }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    if (is_valid_utf8(text)) {
        append_escaped(out, text);
    } else {
        append_escaped(out, utf8_lossy(text));
    }
    out += '"';
}

std::string json_string(std::string_view text) {
    std::string out;
    // The two quotes are the only known growth; escapes may still grow the string further.
    out.reserve(text.size() + 2);
    append_json_string(out, text);
    return out;
}

}  // namespace kelmor::base
