#include <array>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "catalog/catalog.hpp"
#include "catalog/product_json.hpp"
#include "catalog/strict_json.hpp"

namespace kelmor {
namespace {

using json = nlohmann::json;

// Where the next JSON value goes.
enum class Slot : std::uint8_t {
    none,  // no value may go here
    catalog,
    schema,
    expires,
    products,
    package,
    version,
    bytes,
    sha256
};

enum class Frame : std::uint8_t {
    catalog_object,
    catalog_array,
    products_object,
    package_object,
    package_array
};

struct Level {
    Frame frame;
    unsigned count = 0;                // array elements or object members seen so far
    unsigned seen = 0;                 // bit per member slot, for objects of fixed members
    std::optional<Slot> pending = {};  // the slot named by the last member name
};

constexpr std::array<Slot, 3> catalog_slots{Slot::schema, Slot::expires, Slot::products};
constexpr std::array<Slot, 3> package_slots{Slot::version, Slot::bytes, Slot::sha256};
constexpr std::array<std::string_view, 3> catalog_names{"schema", "expires", "products"};
constexpr std::array<std::string_view, 3> package_names{"version", "bytes", "sha256"};

// Reads the catalog or one package event by event. Every value has exactly one place it may go, so
// any event that does not fit ends the read at once; nothing is ever skipped.
class Reader {
  public:
    explicit Reader(Slot root) : root_(root) {}

    Catalog catalog;
    Package package;
    bool complete = false;
    std::string reason;

    bool null() { return refuse("unexpected null"); }
    bool boolean(bool) { return refuse("unexpected boolean"); }
    bool number_integer(json::number_integer_t) { return refuse("negative number"); }
    bool number_float(json::number_float_t, const json::string_t&) {
        return refuse("number with fraction, exponent or out of range");
    }
    bool binary(json::binary_t&) { return refuse("unexpected binary value"); }

    bool number_unsigned(json::number_unsigned_t value) {
        switch (next_slot()) {
            case Slot::schema:
                if (value > std::numeric_limits<std::uint32_t>::max()) {
                    return refuse("schema out of range");
                }
                catalog.schema = static_cast<std::uint32_t>(value);
                return value_done();
            case Slot::expires:
                catalog.expires = value;
                return value_done();
            case Slot::bytes:
                package.bytes = value;
                return value_done();
            default:
                return refuse("unexpected number");
        }
    }

    bool string(json::string_t& text) {
        switch (next_slot()) {
            case Slot::version:
                if (auto v = SemVer::parse(text)) {
                    package.version = std::move(*v);
                    return value_done();
                }
                return refuse("version is no semantic version");
            case Slot::sha256:
                package.sha256 = std::move(text);
                return value_done();
            default:
                return refuse("unexpected string");
        }
    }

    bool start_object(std::size_t) {
        switch (next_slot()) {
            case Slot::catalog:
                return push(Frame::catalog_object);
            case Slot::products:
                return push(Frame::products_object);
            case Slot::package:
                package = {};
                return push(Frame::package_object);
            default:
                return refuse("unexpected object");
        }
    }

    bool start_array(std::size_t) {
        switch (next_slot()) {
            case Slot::catalog:
                return push(Frame::catalog_array);
            case Slot::package:
                package = {};
                return push(Frame::package_array);
            default:
                return refuse("unexpected array");
        }
    }

    bool key(json::string_t& name) {
        Level& top = stack_.back();
        switch (top.frame) {
            case Frame::catalog_object:
                return member(top, name, catalog_names, catalog_slots);
            case Frame::package_object:
                return member(top, name, package_names, package_slots);
            case Frame::products_object: {
                auto product = product_from_json_string(name);
                if (!product) {
                    return refuse(product.error());
                }
                product_ = *product;
                top.pending = Slot::package;
                return true;
            }
            default:
                return refuse("unexpected member name");
        }
    }

    bool end_object() {
        const Level& top = stack_.back();
        if ((top.frame == Frame::catalog_object || top.frame == Frame::package_object) &&
            top.seen != 0b111) {
            return refuse("missing member");
        }
        return pop();
    }

    bool end_array() {
        if (stack_.back().count != 3) {
            return refuse("array of fewer than three elements");
        }
        return pop();
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        if (reason.empty()) {
            reason = e.what();
        }
        return false;
    }

  private:
    Slot next_slot() {
        if (stack_.empty()) {
            return complete ? Slot::none : root_;
        }
        Level& top = stack_.back();
        switch (top.frame) {
            case Frame::catalog_array:
                return top.count < 3 ? catalog_slots[top.count++] : overflow();
            case Frame::package_array:
                return top.count < 3 ? package_slots[top.count++] : overflow();
            default: {
                // Objects: the member name has just set the slot.
                Slot slot = top.pending.value_or(Slot::none);
                top.pending.reset();
                return slot;
            }
        }
    }

    Slot overflow() {
        refuse("array of more than three elements");
        return Slot::none;
    }

    bool member(Level& top, std::string_view name, const std::array<std::string_view, 3>& names,
                const std::array<Slot, 3>& slots) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (name == names[i]) {
                if (top.seen & (1u << i)) {
                    return refuse("repeated member");
                }
                top.seen |= 1u << i;
                top.pending = slots[i];
                return true;
            }
        }
        return refuse("unknown member");
    }

    bool push(Frame frame) {
        stack_.push_back(Level{frame});
        return true;
    }

    bool pop() {
        Frame frame = stack_.back().frame;
        stack_.pop_back();
        if (frame == Frame::package_object || frame == Frame::package_array) {
            if (!stack_.empty()) {
                // A later entry for the same product replaces the earlier one.
                catalog.products.insert_or_assign(product_, package);
            }
        }
        return value_done();
    }

    bool value_done() {
        if (stack_.empty()) {
            complete = true;
        }
        return true;
    }

    bool refuse(std::string why) {
        if (reason.empty()) {
            reason = std::move(why);
        }
        return false;
    }

    Slot root_;
    std::vector<Level> stack_;
    Product product_ = Product::tavisk;
};

std::optional<ReadError> read(Reader& reader, std::string_view bytes) {
    if (!sax_parse_strict(bytes, reader) || !reader.complete) {
        return ReadError{reader.reason.empty() ? "unreadable" : reader.reason};
    }
    return std::nullopt;
}

}  // namespace

std::expected<Catalog, ReadError> deserialize_catalog(std::string_view bytes) {
    Reader reader(Slot::catalog);
    if (auto error = read(reader, bytes)) {
        return std::unexpected(std::move(*error));
    }
    return std::move(reader.catalog);
}

std::expected<Package, ReadError> deserialize_package(std::string_view bytes) {
    Reader reader(Slot::package);
    if (auto error = read(reader, bytes)) {
        return std::unexpected(std::move(*error));
    }
    return std::move(reader.package);
}

}  // namespace kelmor
