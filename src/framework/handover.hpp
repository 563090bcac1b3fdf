#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What a second start hands to the running instance, and the names both ends agree on.
namespace kelmor::framework {

inline constexpr std::uint64_t HANDOVER_TAG = 1543;      // fields separated by 0x00
inline constexpr std::uint64_t HANDOVER_BAR_TAG = 1542;  // fields separated by "|", accepted only
inline constexpr std::chrono::milliseconds HANDOVER_TIMEOUT{10'000};
inline constexpr int WINDOW_SEARCH_ATTEMPTS = 40;
inline constexpr std::chrono::milliseconds WINDOW_SEARCH_PAUSE{25};
// The longest hand-over text the first instance takes: far more than a working folder and a
// command line need, and small enough that a peer cannot make it hold much memory.
inline constexpr std::size_t MAX_HANDOVER_BYTES = 1 << 20;

struct SingleInstanceNames {
    std::string mutex;         // identifier + "-sim"
    std::string window_class;  // identifier + "-sic"
    std::string window_title;  // identifier + "-siw"
};
SingleInstanceNames single_instance_names(std::string_view identifier);

struct Handover {
    std::string cwd;
    std::vector<std::string> args;  // program name first
};

// The hand-over text: the working folder, then per argument one 0x00 byte and the argument.
std::string encode_handover(std::string_view cwd, std::span<const std::string> args);

// The hand-over carried by a message with this tag, or nothing for a tag this facility ignores or
// a text longer than MAX_HANDOVER_BYTES. The bytes are read as UTF-8 with U+FFFD for what does
// not decode.
std::optional<Handover> decode_handover(std::uint64_t tag, std::string_view data);

}  // namespace kelmor::framework
