#include <limits>

#include "catalog/catalog.hpp"
#include "catalog/json_reader.hpp"
#include "catalog/product_json.hpp"

namespace kelmor {
namespace {

// Walks the catalog grammar over the token reader; the first token that does not fit ends the read.
class CatalogReader {
  public:
    explicit CatalogReader(std::string_view text) : json_(text) {}

    std::expected<Catalog, ReadError> catalog() {
        Catalog out;
        if (!read_catalog(out) || !finish()) {
            return std::unexpected(error());
        }
        return out;
    }

    std::expected<Package, ReadError> package() {
        Package out;
        if (!read_package(out) || !finish()) {
            return std::unexpected(error());
        }
        return out;
    }

  private:
    // The object form names each field once, in any order; the array form lists them in order.
    bool read_catalog(Catalog& out) {
        if (json_.take('[')) {
            return json_.array_elements(3, [&](std::size_t i) {
                return i == 0 ? read_schema(out) : i == 1 ? read_expires(out) : read_products(out);
            });
        }
        if (!json_.take('{')) {
            return fail("expected the catalog object or array");
        }
        unsigned seen = 0;
        bool ok = json_.object_members([&](std::string_view name) {
            if (name == "schema" && first(seen, 1)) {
                return read_schema(out);
            }
            if (name == "expires" && first(seen, 2)) {
                return read_expires(out);
            }
            if (name == "products" && first(seen, 4)) {
                return read_products(out);
            }
            return fail("unknown or repeated member");
        });
        return ok && (seen == 7 || fail("missing member"));
    }

    bool read_schema(Catalog& out) {
        auto value = json_.unsigned_integer();
        if (!value || *value > std::numeric_limits<std::uint32_t>::max()) {
            return fail("schema is no integer from 0 to 4294967295");
        }
        out.schema = static_cast<std::uint32_t>(*value);
        return true;
    }

    bool read_expires(Catalog& out) {
        auto value = json_.unsigned_integer();
        if (!value) {
            return fail("expires is no unsigned 64-bit integer");
        }
        out.expires = *value;
        return true;
    }

    bool read_products(Catalog& out) {
        if (!json_.take('{')) {
            return fail("products is no object");
        }
        return json_.object_members([&](std::string_view name) {
            auto product = product_from_json_string(name);
            if (!product) {
                return fail(product.error());
            }
            // Read fully before it replaces an earlier entry for the same product. Copying from
            // one scratch package reuses the buffers of a replaced entry.
            if (!read_package(scratch_)) {
                return false;
            }
            out.products.insert_or_assign(*product, scratch_);
            return true;
        });
    }

    bool read_package(Package& out) {
        if (json_.take('[')) {
            return json_.array_elements(3, [&](std::size_t i) {
                return i == 0 ? read_version(out) : i == 1 ? read_bytes(out) : read_sha256(out);
            });
        }
        if (!json_.take('{')) {
            return fail("expected a package object or array");
        }
        unsigned seen = 0;
        bool ok = json_.object_members([&](std::string_view name) {
            if (name == "version" && first(seen, 1)) {
                return read_version(out);
            }
            if (name == "bytes" && first(seen, 2)) {
                return read_bytes(out);
            }
            if (name == "sha256" && first(seen, 4)) {
                return read_sha256(out);
            }
            return fail("unknown or repeated package member");
        });
        return ok && (seen == 7 || fail("missing package member"));
    }

    bool read_version(Package& out) {
        auto text = json_.string();
        auto version = text ? SemVer::parse(*text) : std::nullopt;
        if (!version) {
            return fail("version is no semantic version");
        }
        out.version = std::move(*version);
        return true;
    }

    bool read_bytes(Package& out) {
        auto value = json_.unsigned_integer();
        if (!value) {
            return fail("bytes is no unsigned 64-bit integer");
        }
        out.bytes = *value;
        return true;
    }

    bool read_sha256(Package& out) {
        auto text = json_.string();
        if (!text) {
            return fail("sha256 is no string");
        }
        out.sha256 = *text;
        return true;
    }

    static bool first(unsigned& seen, unsigned bit) {
        if (seen & bit) {
            return false;
        }
        seen |= bit;
        return true;
    }

    bool finish() { return json_.at_end() || fail("content after the value"); }

    bool fail(std::string why) {
        if (reason_.empty()) {
            reason_ = std::move(why);
        }
        return false;
    }

    ReadError error() const {
        return ReadError{(reason_.empty() ? std::string("malformed JSON") : reason_) + " at byte " +
                         std::to_string(json_.position())};
    }

    JsonReader json_;
    Package scratch_;
    std::string reason_;
};

}  // namespace

std::expected<Catalog, ReadError> deserialize_catalog(std::string_view bytes) {
    return CatalogReader(bytes).catalog();
}

std::expected<Package, ReadError> deserialize_package(std::string_view bytes) {
    return CatalogReader(bytes).package();
}

}  // namespace kelmor
