/*
 * Parses the catalog and single-package JSON on top of JsonReader. CatalogReader descends from the
 * catalog to its products and their packages; each read method returns false at the first
 * mismatch. fail keeps the first reason, which error() reports together with the reader's byte
 * position. catalog() and package() also require that only white space follows.
 */
#include <array>
#include <limits>

#include "catalog/catalog.hpp"
#include "catalog/json_reader.hpp"
#include "catalog/product_json.hpp"

namespace kelmor::catalog {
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
    // A catalog and a package are both records of three fields: in the object form each field is
    // named exactly once, in any order; in the array form the three come in order.
    template <typename ReadField>
    bool read_record(const std::array<std::string_view, 3>& names, ReadField&& read_field) {
        if (json_.take('[')) {
            return json_.array_elements(3, read_field);
        }
        if (!json_.take('{')) {
            return fail("expected an object or an array");
        }
        // `seen` holds one bit per name, bit i for names[i]. A second occurrence of a name finds
        // its bit already set and falls through to the unknown-or-repeated failure.
        unsigned seen = 0;
        bool ok = json_.object_members([&](std::string_view name) {
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (name == names[i] && !(seen & (1u << i))) {
                    seen |= 1u << i;
                    return read_field(i);
                }
            }
            return fail("unknown or repeated member");
        });
        // All three bits must be set: an object with only schema and expires leaves seen at 0b011
        // and fails as a missing member.
        return ok && (seen == 0b111 || fail("missing member"));
    }

    bool read_catalog(Catalog& out) {
        return read_record({"schema", "expires", "products"}, [&](std::size_t i) {
            // The indexes follow the names array: 0 is schema, 1 is expires, 2 is products.
            return i == 0 ? read_schema(out) : i == 1 ? read_expires(out) : read_products(out);
        });
    }

    bool read_schema(Catalog& out) {
        auto value = json_.unsigned_integer();
        // unsigned_integer accepts up to 64 bits, so values beyond the uint32 range are refused
        // before narrowing.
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
            // insert_or_assign means a repeated product name keeps its last package.
            out.products.insert_or_assign(*product, scratch_);
            return true;
        });
    }

    bool read_package(Package& out) {
        return read_record({"version", "bytes", "sha256"}, [&](std::size_t i) {
            return i == 0 ? read_version(out) : i == 1 ? read_bytes(out) : read_sha256(out);
        });
    }

    bool read_version(Package& out) {
        auto text = json_.string();
        auto version = text ? base::SemVer::parse(*text) : std::nullopt;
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

    // Because fail returns false, finish is false whenever text remains after the value.
    bool finish() { return json_.at_end() || fail("content after the value"); }

    // Keeps only the first reason, which is the innermost failure, so outer callers that also fail
    // do not overwrite it. It always returns false so it can end a boolean expression.
    bool fail(std::string why) {
        if (reason_.empty()) {
            reason_ = std::move(why);
        }
        return false;
    }

    ReadError error() const {
        // With no reason recorded, the failure came from JsonReader and is reported as, for
        // example, "malformed JSON at byte 17", where the number is the position at which reading
        // stopped.
        return ReadError{(reason_.empty() ? std::string("malformed JSON") : reason_) + " at byte " +
                         std::to_string(json_.position())};
    }

    JsonReader json_;
    // A single package reused for every product entry; see read_products.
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

}  // namespace kelmor::catalog
