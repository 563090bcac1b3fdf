// The single-instance hand-over message. The first input byte picks the tag (the 0x00-separated
// form, the "|"-separated form, or another tag), the rest is the message text. A decoded hand-over
// holds well-formed UTF-8 without separators, one field per separator, and its encoding decodes to
// itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/utf8.hpp"
#include "framework/handover.hpp"
#include "law.hpp"

namespace {

using kelmor::framework::decode_handover;
using kelmor::framework::encode_handover;
using kelmor::framework::Handover;
using kelmor::framework::HANDOVER_BAR_TAG;
using kelmor::framework::HANDOVER_TAG;

// Far below any limit on a hand-over's length: such messages are always decoded.
constexpr std::size_t SHORT_MESSAGE = 65'536;

bool same(const Handover& a, const Handover& b) {
    return a.cwd == b.cwd && a.args == b.args;
}

bool field_is_clean(const std::string& field) {
    return kelmor::base::is_valid_utf8(field) && field.find('\0') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint64_t tag = data[0] == 0   ? HANDOVER_TAG
                              : data[0] == 1 ? HANDOVER_BAR_TAG
                                             : data[0];
    const std::string_view text = kelmor::fuzz::text_of(data + 1, size - 1);
    const auto handover = decode_handover(tag, text);
    if (tag != HANDOVER_TAG && tag != HANDOVER_BAR_TAG) {
        FUZZ_LAW(!handover);
        return 0;
    }
    FUZZ_LAW(handover || text.size() > SHORT_MESSAGE);
    if (!handover) {
        return 0;
    }

    FUZZ_LAW(field_is_clean(handover->cwd));
    for (const std::string& arg : handover->args) {
        FUZZ_LAW(field_is_clean(arg));
    }
    // One field per separator; the "|" form ends at the first 0x00 byte.
    const std::string lossy = kelmor::base::utf8_lossy(text);
    const std::string_view read = tag == HANDOVER_TAG
                                      ? std::string_view(lossy)
                                      : std::string_view(lossy).substr(0, lossy.find('\0'));
    const char separator = tag == HANDOVER_TAG ? '\0' : '|';
    FUZZ_LAW(handover->args.size() ==
             static_cast<std::size_t>(std::count(read.begin(), read.end(), separator)));
    if (tag == HANDOVER_BAR_TAG) {
        FUZZ_LAW(handover->cwd.find('|') == std::string::npos);
        for (const std::string& arg : handover->args) {
            FUZZ_LAW(arg.find('|') == std::string::npos);
        }
    }

    const auto again =
        decode_handover(HANDOVER_TAG, encode_handover(handover->cwd, handover->args));
    FUZZ_LAW(again && same(*again, *handover));
    return 0;
}
