#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelmor::framework::updater {

// A header name is an HTTP token: one or more of the visible ASCII characters other than the
// separators "(),/:;<=>?@[\]{}" and the double quote.
bool is_valid_header_name(std::string_view name);

// A header value holds visible ASCII, spaces, horizontal tabs and bytes from 0x80 upwards; no other
// control character (in particular no CR or LF) and no DEL.
bool is_valid_header_value(std::string_view value);

// Request headers in the order they were added; adding a name again (compared without regard to
// ASCII case) replaces its value.
class HeaderList {
  public:
    void set(std::string name, std::string value);
    bool contains(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

  private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace kelmor::framework::updater
