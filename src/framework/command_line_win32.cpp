#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <memory>

#include "base/utf16.hpp"
#include "framework/command_line.hpp"

namespace kelmor::framework {

std::vector<std::string> command_line(int, char**) {
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&LocalFree)> argv(
        CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
    std::vector<std::string> args;
    if (!argv)
        return args;
    for (int i = 0; i < count; ++i) {
        const wchar_t* arg = argv.get()[i];
        args.push_back(base::utf8_from_utf16(
            std::u16string_view(reinterpret_cast<const char16_t*>(arg), wcslen(arg))));
    }
    return args;
}

}  // namespace kelmor::framework
