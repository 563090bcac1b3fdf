#include "catalog/product_json.hpp"

#include "catalog/strict_json.hpp"

#include <nlohmann/json.hpp>

namespace kelmor {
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

// Reads one product from JSON text, token by token, so that an object with a repeated member is
// refused instead of collapsed.
class ProductReader {
  public:
    std::optional<Product> product;
    std::string reason;

    bool null() {
        if (state_ == State::member_value) {
            state_ = State::after_member;
            return true;
        }
        return refuse("null");
    }
    bool boolean(bool) { return refuse("boolean"); }
    bool number_integer(json::number_integer_t) { return refuse("number"); }
    bool number_unsigned(json::number_unsigned_t) { return refuse("number"); }
    bool number_float(json::number_float_t, const json::string_t&) { return refuse("number"); }
    bool binary(json::binary_t&) { return refuse("value"); }
    bool string(json::string_t& text) {
        if (state_ != State::start) {
            return refuse("string");
        }
        state_ = State::done;
        return match(text);
    }
    bool start_object(std::size_t) {
        if (state_ != State::start) {
            return refuse("object");
        }
        state_ = State::member_name;
        return true;
    }
    bool key(json::string_t& name) {
        if (state_ != State::member_name) {
            reason = member_count_error("object with more than one member");
            return false;
        }
        state_ = State::member_value;
        return match(name);
    }
    bool end_object() {
        if (state_ != State::after_member) {
            reason = member_count_error("object with no member");
            return false;
        }
        state_ = State::done;
        return true;
    }
    bool start_array(std::size_t) { return refuse("array"); }
    bool end_array() { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        if (reason.empty()) {
            reason = e.what();
        }
        return false;
    }

  private:
    enum class State { start, member_name, member_value, after_member, done };

    bool match(std::string_view text) {
        auto p = product_from_json_string(text);
        if (!p) {
            reason = p.error();
            return false;
        }
        product = *p;
        return true;
    }
    bool refuse(std::string_view found) {
        reason = state_ == State::member_value ? member_value_error(found) : type_error(found);
        return false;
    }

    State state_ = State::start;
};

}  // namespace

std::expected<Product, std::string> product_from_json_string(std::string_view text) {
    if (auto p = product_from_id(text)) {
        return *p;
    }
    std::string reason = "unknown variant `";
    reason += text;
    reason += "`, expected one of `tavisk`, `quib`, `ossriventa`";
    return std::unexpected(std::move(reason));
}

std::expected<Product, std::string> deserialize_product(std::string_view json_text) {
    ProductReader reader;
    if (!sax_parse_strict(json_text, reader) || !reader.product) {
        if (reader.reason.empty()) {
            reader.reason = "invalid product";
        }
        return std::unexpected(std::move(reader.reason));
    }
    return *reader.product;
}

std::expected<Product, ArgError> product_command_arg(const nlohmann::json& args) {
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

}  // namespace kelmor
