#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelmor::launcher {

// Writes compact JSON straight into one growing text: no blank, no line break. Commas between
// members and elements are placed by the writer; the caller names keys and values in order.
class JsonWriter {
  public:
    explicit JsonWriter(std::size_t capacity = 128) { text_.reserve(capacity); }

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);
    void string(std::string_view value);
    // A value that is already JSON text (e.g. a serialised product id).
    void raw(std::string_view json);
    void boolean(bool value);
    void unsigned_integer(std::uint64_t value);
    void null();

    const std::string& text() const { return text_; }
    std::string take() { return std::move(text_); }

  private:
    void before_value();

    std::string text_;
    bool need_comma_ = false;
};

}  // namespace kelmor::launcher
