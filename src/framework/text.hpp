#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kelmor::framework {

// Appends the UTF-8 encoding of a Unicode scalar value.
void append_code_point(std::string& out, char32_t cp);

// `bytes` as UTF-8, every ill-formed sequence replaced by U+FFFD (one per maximal subpart).
std::string utf8_lossy(std::string_view bytes);

// UTF-16 code units as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view units);

// The process's command line as UTF-8 texts, the program path first. On Windows it is read from
// the system (argc/argv are ignored); elsewhere argv is taken as bytes.
std::vector<std::string> command_line(int argc, char** argv);

}  // namespace kelmor::framework
