#include "windows/process_rules.hpp"

#include "windows/ascii.hpp"

namespace kelmor::windows {

bool image_name_matches(std::string_view image_name, std::string_view executable) {
    return ascii_iequal(image_name, executable);
}

}  // namespace kelmor::windows
