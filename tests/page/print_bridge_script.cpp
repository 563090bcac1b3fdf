// Writes the host bridge script of one web view kind, with a given call key ("" for the keyless
// bridge), into a file: the page tests run the program's own text.
#include <fstream>
#include <string>
#include <string_view>

#include "framework/bridge_script.hpp"

int main(int argc, char** argv) {
    using kelmor::framework::WebViewKind;
    if (argc != 4)
        return 2;
    const std::string_view kind_name = argv[1];
    if (kind_name != "webkit" && kind_name != "webview2")
        return 2;
    const WebViewKind kind = kind_name == "webkit" ? WebViewKind::webkit : WebViewKind::webview2;
    std::ofstream(argv[3], std::ios::binary)
        << kelmor::framework::bridge_script_with_key(kind, argv[2]);
    return 0;
}
