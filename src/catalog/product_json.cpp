/*
 * Turns JSON into a Product in two ways: deserialize_product walks raw text with JsonReader, and
 * product_command_arg inspects a value the nlohmann library has already parsed. Both accept either
 * a product id string or a one-member object whose name is the id and whose value is null. Both
 * build their refusals from the same error helpers below, so they give the same reason for the
 * same shape.
 */
#include "catalog/product_json.hpp"

#include "catalog/json_reader.hpp"

#include <nlohmann/json.hpp>

namespace kelmor::catalog {
namespace {

using json = nlohmann::json;

std::string type_error(std::string_view found) {
    std::string out = "invalid type: ";
    out += found;
    out += ", expected a product id string or an object with a single member";
    return out;
}

std::string member_count_error(std::string_view found) {
    std::string out = "invalid value: ";
    out += found;
    out += ", expected an object with a single member";
    return out;
}

std::string member_value_error(std::string_view found) {
    std::string out = "invalid type: ";
    out += found;
    out += ", expected null as the value of the single member";
    return out;
}

// Names the kind of a value for the error texts: integer, unsigned and float all read as "number",
// and any other type, such as discarded or binary, reads as "value".
std::string_view kind_of(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "boolean";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            return "number";
        case json::value_t::string:
            return "string";
        case json::value_t::array:
            return "array";
        case json::value_t::object:
            return "object";
        default:
            return "value";
    }
}

}  // namespace

std::expected<Product, std::string> product_from_json_string(std::string_view text) {
    if (auto p = product_from_id(text)) {
        return *p;
    }
    // The reason echoes the text unquoted inside backticks, e.g. "Quib" gives "unknown variant
    // `Quib`, expected one of `tavisk`, `quib`, `ossriventa`".
    std::string reason = "unknown variant `";
    reason += text;
    reason += "`, expected one of `tavisk`, `quib`, `ossriventa`";
    return std::unexpected(std::move(reason));
}

std::expected<Product, std::string> deserialize_product(std::string_view json_text) {
    JsonReader json(json_text);
    std::expected<Product, std::string> product;
    if (json.take('{')) {
        // Any token other than a string at this point, a "}" included, is reported as an object
        // with no member.
        auto name = json.string();
        if (!name) {
            return std::unexpected(member_count_error("object with no member"));
        }
        // The name is matched before the value is read, so {"foo":1} reports the unknown id rather
        // than the non-null value.
        product = product_from_json_string(*name);
        if (!product) {
            return product;
        }
        // A missing ":" and a value other than the literal null give the same reason, e.g.
        // {"quib":1}.
        if (!json.take(':') || !json.null()) {
            return std::unexpected(member_value_error("a value other than null"));
        }
        // A "," after the first member is left unread, so {"quib":null,"tavisk":null} is refused
        // here.
        if (!json.take('}')) {
            return std::unexpected(member_count_error("object with more than one member"));
        }
    } else if (auto text = json.string()) {
        product = product_from_json_string(*text);
    } else {
        return std::unexpected(type_error("a value other than a string or an object"));
    }
    // Trailing content is checked only once a product was found, so an unknown id keeps its own
    // reason.
    if (product && !json.at_end()) {
        return std::unexpected(std::string("trailing characters"));
    }
    return product;
}

std::expected<Product, ArgError> product_command_arg(const nlohmann::json& args) {
    // An argument set that is not an object is reported the same way as an absent key.
    if (!args.is_object()) {
        return std::unexpected(ArgError{.missing_key = true, .reason = {}});
    }
    auto it = args.find("product");
    if (it == args.end()) {
        return std::unexpected(ArgError{.missing_key = true, .reason = {}});
    }
    const json& value = *it;
    auto refuse = [](std::string reason) {
        return std::unexpected(ArgError{.missing_key = false, .reason = std::move(reason)});
    };
    if (value.is_string()) {
        auto p = product_from_json_string(value.get_ref<const std::string&>());
        if (!p) {
            return refuse(std::move(p.error()));
        }
        return *p;
    }
    if (!value.is_object()) {
        return refuse(type_error(kind_of(value)));
    }
    // size counts members, so {} and {"quib":null,"tavisk":null} are both refused before any name
    // is looked at.
    if (value.size() != 1) {
        return refuse(member_count_error(value.empty() ? "object with no member"
                                                       : "object with more than one member"));
    }
    auto member = value.begin();
    auto p = product_from_json_string(member.key());
    if (!p) {
        return refuse(std::move(p.error()));
    }
    if (!member.value().is_null()) {
        return refuse(member_value_error(kind_of(member.value())));
    }
    return *p;
}

}  // namespace kelmor::catalog
