// The page's asset addresses: every request, whatever its text, is answered with one of the files
// compiled into the program (an address that names none gets the start page). A request for an
// embedded file's own path, with any query or fragment behind it, gets exactly that file.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "config/app_config.hpp"
#include "config/asset_server.hpp"
#include "law.hpp"

namespace {

using kelmor::config::AssetTable;

struct Embedded {
    AssetTable table = AssetTable::embedded();
    std::string csp = kelmor::config::content_security_policy();
    std::map<std::string_view, std::string> by_path;
    std::set<std::string_view> files;

    Embedded() {
        for (const auto& entry : table.entries()) {
            files.insert(by_path[entry.path] = *table.get(entry.path));
        }
    }
};

const Embedded& embedded() {
    static const Embedded loaded;
    return loaded;
}

bool has_content_type(const kelmor::config::AssetResponse& response) {
    for (const auto& [name, value] : response.headers) {
        if (name == "Content-Type" && !value.empty()) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Embedded& e = embedded();
    const std::string_view request = kelmor::fuzz::text_of(data, size);
    const auto response = kelmor::config::serve_asset(e.table, e.csp, request);
    FUZZ_LAW(response.status == 200);
    FUZZ_LAW(e.files.contains(response.body));
    FUZZ_LAW(has_content_type(response));

    // The first byte also picks an embedded file; the rest of the input follows its path as a
    // query or a fragment.
    if (size > 0) {
        const auto& entry = e.table.entries()[data[0] % e.table.entries().size()];
        const char mark = data[0] & 0x80 ? '#' : '?';
        const std::string named = std::string(entry.path) + mark + std::string(request.substr(1));
        FUZZ_LAW(kelmor::config::serve_asset(e.table, e.csp, named).body ==
                 e.by_path.at(entry.path));
    }
    return 0;
}
