/*
 * Derives the single-instance names from an identifier, and encodes and decodes the hand-over
 * text: a working folder followed by arguments, each set off by one separator byte.
 */
#include "framework/handover.hpp"

#include "base/utf8.hpp"

namespace kelmor::framework {

SingleInstanceNames single_instance_names(std::string_view identifier) {
    const std::string id(identifier);
    // For example, the identifier "app" gives "app-sim", "app-sic" and "app-siw".
    return {id + "-sim", id + "-sic", id + "-siw"};
}

std::string encode_handover(std::string_view cwd, std::span<const std::string> args) {
    std::string text(cwd);
    for (const std::string& arg : args) {
        // For example, cwd "/h" with args {"a","b"} gives "/h\0a\0b"; with no args the text is the
        // cwd alone.
        text += '\0';
        text += arg;
    }
    return text;
}

std::optional<Handover> decode_handover(std::uint64_t tag, std::string_view data) {
    if (data.size() > MAX_HANDOVER_BYTES)
        return std::nullopt;
    char separator = '\0';
    if (tag == HANDOVER_BAR_TAG) {
        separator = '|';
        // The bar form keeps only the text before its first 0x00 byte.
        data = data.substr(0, data.find('\0'));
    } else if (tag != HANDOVER_TAG) {
        return std::nullopt;
    }
    // Decode first, then split: U+FFFD never contains the separator byte.
    const std::string text = base::utf8_lossy(data);
    Handover handover;
    // Splitting "/h|a|" gives cwd "/h" and args {"a", ""}: a trailing separator yields a final
    // empty argument.
    std::size_t at = text.find(separator);
    handover.cwd = text.substr(0, at);
    while (at != std::string::npos) {
        const std::size_t next = text.find(separator, at + 1);
        handover.args.push_back(
            text.substr(at + 1, next == std::string::npos ? next : next - at - 1));
        at = next;
    }
    return handover;
}

}  // namespace kelmor::framework
