#pragma once
#include <expected>
#include <ostream>
#include <string>
#include <string_view>

namespace kelmor::base {

// A failure that reaches the user: one ready-to-show German sentence, carried unchanged from the
// point of failure to the page. A type of its own, made only explicitly from one of the message
// constants, so that an English diagnostic (a std::string) cannot be handed on in its place.
class Message {
  public:
    explicit Message(std::string_view text) : text_(text) {}

    const std::string& text() const { return text_; }

    friend bool operator==(const Message&, const Message&) = default;
    friend bool operator==(const Message& message, std::string_view text) {
        return message.text_ == text;
    }
    friend std::ostream& operator<<(std::ostream& out, const Message& message) {
        return out << message.text_;
    }

  private:
    std::string text_;
};

template <typename T>
using Result = std::expected<T, Message>;

// The failure of a Result: the German sentence `message`, one of the message constants.
inline std::unexpected<Message> fail(std::string_view message) {
    return std::unexpected(Message(message));
}

}  // namespace kelmor::base
