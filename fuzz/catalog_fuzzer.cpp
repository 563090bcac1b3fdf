// The catalog document and a lone package: whatever the strict reader accepts is JSON that a
// general parser (nlohmann) reads to the same values, and whatever the general writer makes of a
// read catalog reads back to it.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "catalog/catalog.hpp"
#include "catalog/product.hpp"
#include "law.hpp"

namespace {

using kelmor::catalog::Catalog;
using kelmor::catalog::Package;
using nlohmann::json;

// The three fields of a record, from the object form (by name) or the array form (by place).
const json& field(const json& record, const char* name, std::size_t place) {
    return record.is_array() ? record.at(place) : record.at(name);
}

void same_package(const json& value, const Package& package) {
    FUZZ_LAW(value.is_object() ? value.size() == 3 : value.is_array() && value.size() == 3);
    const json& version = field(value, "version", 0);
    const json& bytes = field(value, "bytes", 1);
    const json& sha256 = field(value, "sha256", 2);
    FUZZ_LAW(version.is_string() && version.get<std::string>() == package.version.to_string());
    FUZZ_LAW(bytes.is_number_unsigned() && bytes.get<std::uint64_t>() == package.bytes);
    FUZZ_LAW(sha256.is_string() && sha256.get<std::string>() == package.sha256);
}

void same_catalog(const json& value, const Catalog& catalog) {
    FUZZ_LAW(value.is_object() ? value.size() == 3 : value.is_array() && value.size() == 3);
    const json& schema = field(value, "schema", 0);
    const json& expires = field(value, "expires", 1);
    const json& products = field(value, "products", 2);
    FUZZ_LAW(schema.is_number_unsigned() && schema.get<std::uint64_t>() == catalog.schema);
    FUZZ_LAW(expires.is_number_unsigned() && expires.get<std::uint64_t>() == catalog.expires);
    // The general parser keeps the last of repeated names, as the catalog reader does.
    FUZZ_LAW(products.is_object() && products.size() == catalog.products.size());
    for (const auto& [name, package] : products.items()) {
        const auto product = kelmor::catalog::product_from_id(name);
        FUZZ_LAW(product && catalog.products.contains(*product));
        same_package(package, catalog.products.at(*product));
    }
}

json package_json(const Package& package, bool as_array) {
    if (as_array) {
        return json::array({package.version.to_string(), package.bytes, package.sha256});
    }
    return {{"version", package.version.to_string()},
            {"bytes", package.bytes},
            {"sha256", package.sha256}};
}

json catalog_json(const Catalog& catalog, bool as_array) {
    json products = json::object();
    for (const auto& [product, package] : catalog.products) {
        products[std::string(kelmor::catalog::product_table(product).id)] =
            package_json(package, as_array);
    }
    if (as_array) {
        return json::array({catalog.schema, catalog.expires, products});
    }
    return {{"schema", catalog.schema}, {"expires", catalog.expires}, {"products", products}};
}

// Both forms, with UTF-8 as it is and with every non-ASCII character escaped.
template <typename Value, typename ToJson, typename Read>
void writes_back(const Value& value, ToJson to_json, Read read) {
    for (bool as_array : {false, true}) {
        const json document = to_json(value, as_array);
        for (bool ascii : {false, true}) {
            const auto again = read(document.dump(-1, ' ', ascii));
            FUZZ_LAW(again.has_value() && *again == value);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = kelmor::fuzz::text_of(data, size);
    const auto catalog = kelmor::catalog::deserialize_catalog(text);
    const auto package = kelmor::catalog::deserialize_package(text);
    if (!catalog && !package) {
        return 0;
    }
    const json general = json::parse(text, nullptr, false);
    FUZZ_LAW(!general.is_discarded());
    if (catalog) {
        same_catalog(general, *catalog);
        writes_back(*catalog, catalog_json, kelmor::catalog::deserialize_catalog);
        (void)kelmor::catalog::validate_catalog(*catalog, 0);
    }
    if (package) {
        same_package(general, *package);
        writes_back(*package, package_json, kelmor::catalog::deserialize_package);
    }
    return 0;
}
