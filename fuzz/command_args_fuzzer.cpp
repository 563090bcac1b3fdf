// Command arguments, both kinds: the program's command line ("--product <id>") and the JSON
// arguments that a command call from the page carries. The page's JSON is read as the dispatcher
// reads it (anything but an object has no keys); the product argument must then agree with the
// strict product reader on the value's own JSON text.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "catalog/product_json.hpp"
#include "launcher/product_args.hpp"
#include "law.hpp"

namespace {

using nlohmann::json;

// The input as a command line: arguments separated by 0x00 bytes, the program path first.
void command_line_laws(std::string_view text) {
    std::vector<std::string> args;
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find('\0', at);
        args.emplace_back(text.substr(at, end - at));
        if (end == std::string_view::npos) {
            break;
        }
        at = end + 1;
    }
    const auto product = kelmor::launcher::product_from_args(args);
    std::size_t first = 0;
    while (first + 1 < args.size() && args[first] != "--product") {
        ++first;
    }
    if (first + 1 >= args.size()) {
        FUZZ_LAW(!product);
    } else {
        FUZZ_LAW(product == kelmor::catalog::product_from_id(args[first + 1]));
    }
}

void json_laws(std::string_view text) {
    // The strict reader on the raw text: what it accepts, the general parser reads the same way.
    if (const auto direct = kelmor::catalog::deserialize_product(text)) {
        const json value = json::parse(text, nullptr, false);
        FUZZ_LAW(!value.is_discarded());
        const json args = {{"product", value}};
        const auto same = kelmor::catalog::product_command_arg(args);
        FUZZ_LAW(same && *same == *direct);
    }

    json args = json::parse(text, nullptr, false);
    if (!args.is_object()) {
        args = json::object();
    }
    const auto product = kelmor::catalog::product_command_arg(args);
    const auto member = args.find("product");
    if (member == args.end()) {
        FUZZ_LAW(!product && product.error().missing_key);
        return;
    }
    FUZZ_LAW(product || !product.error().missing_key);
    const auto strict = kelmor::catalog::deserialize_product(member->dump());
    FUZZ_LAW(product.has_value() == strict.has_value());
    if (product) {
        FUZZ_LAW(*product == *strict);
        const std::string id(kelmor::catalog::product_table(*product).id);
        const json object_form = {{id, nullptr}};
        FUZZ_LAW(*member == json(id) || *member == object_form);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = kelmor::fuzz::text_of(data, size);
    command_line_laws(text);
    json_laws(text);
    return 0;
}
