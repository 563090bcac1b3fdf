#pragma once
#include <string_view>

namespace kelmor::framework::updater {

// An RFC 3339 date-time: "YYYY-MM-DDTHH:MM:SS", an optional fraction of a second, then "Z" or a
// "+HH:MM"/"-HH:MM" offset. "T" and "Z" may be lower case; the day must exist in its month and a
// leap second (60) is accepted.
bool is_rfc3339_date_time(std::string_view text);

}  // namespace kelmor::framework::updater
