/*
 * Each value first calls before_value, which writes a comma only when a sibling came before it.
 * Openers and key reset need_comma_, so the first member or element and a value after a colon get
 * no comma.
 */
#include "launcher/json_writer.hpp"

#include <charconv>

#include "base/json_string.hpp"

namespace kelmor::launcher {

void JsonWriter::before_value() {
    if (need_comma_) {
        text_ += ',';
    }
    need_comma_ = true;
}

void JsonWriter::begin_object() {
    before_value();
    text_ += '{';
    need_comma_ = false;
}

// Setting the flag here makes a later sibling of this object get its comma.
void JsonWriter::end_object() {
    text_ += '}';
    need_comma_ = true;
}

void JsonWriter::begin_array() {
    before_value();
    text_ += '[';
    need_comma_ = false;
}

void JsonWriter::end_array() {
    text_ += ']';
    need_comma_ = true;
}

// string() runs before_value, so the comma between two members is written before the key, not
// before its value.
void JsonWriter::key(std::string_view name) {
    string(name);
    text_ += ':';
    need_comma_ = false;
}

void JsonWriter::string(std::string_view value) {
    before_value();
    base::append_json_string(text_, value);
}

void JsonWriter::raw(std::string_view json) {
    before_value();
    text_ += json;
}

void JsonWriter::boolean(bool value) {
    before_value();
    text_ += value ? "true" : "false";
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
    before_value();
    // Twenty chars hold the largest uint64, 18446744073709551615, so to_chars always has room.
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text_.append(digits, end);
}

void JsonWriter::null() {
    before_value();
    text_ += "null";
}

}  // namespace kelmor::launcher
