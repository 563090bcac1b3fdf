/*
 * Checks text against the RFC 3339 date-time syntax. It first reads fields at fixed positions,
 * then checks their ranges, then an optional fraction and the zone. It only validates and computes
 * no time value.
 */
#include "framework/updater/rfc3339.hpp"

#include <optional>

namespace kelmor::framework::updater {
namespace {

// Reads exactly `width` decimal digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t width) {
    // Fails when fewer than `width` characters remain, so callers need no length check of their
    // own.
    if (text.size() < at + width) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool at_is(std::string_view text, std::size_t at, char c) {
    return at < text.size() && text[at] == c;
}

int days_in_month(int year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2024 is a leap year, 1900 is not (divisible by 100), 2000 is (divisible by
    // 400).
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

bool is_rfc3339_date_time(std::string_view text) {
    auto year = digits(text, 0, 4);
    auto month = digits(text, 5, 2);
    auto day = digits(text, 8, 2);
    auto hour = digits(text, 11, 2);
    auto minute = digits(text, 14, 2);
    auto second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second || !at_is(text, 4, '-') ||
        !at_is(text, 7, '-') || !(at_is(text, 10, 'T') || at_is(text, 10, 't')) ||
        !at_is(text, 13, ':') || !at_is(text, 16, ':')) {
        return false;
    }
    // The month is checked before the day and || stops early, so days_in_month never indexes with
    // a month outside 1 to 12.
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) ||
        *hour > 23 || *minute > 59 || *second > 60) {
        return false;
    }
    std::size_t at = 19;
    if (at_is(text, at, '.')) {
        std::size_t first = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        // A dot must be followed by at least one digit; any count of digits after it is accepted.
        if (at == first) {
            return false;
        }
    }
    std::string_view zone = text.substr(at);
    if (zone == "Z" || zone == "z") {
        return true;
    }
    // Any zone other than Z, including an empty one, must be exactly a sign, two digits, a colon
    // and two digits.
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') {
        return false;
    }
    auto offset_hour = digits(zone, 1, 2);
    auto offset_minute = digits(zone, 4, 2);
    return offset_hour && offset_minute && *offset_hour <= 23 && *offset_minute <= 59;
}

}  // namespace kelmor::framework::updater
