/*
 * Defines base64, UTF-8, product, catalog, clock, signature and minisign functions against their
 * settled declarations. Each body ignores its arguments and returns one fixed result: an empty
 * optional, false, its input unchanged, zero, or a refusal that carries either an empty error or
 * the text "unimplemented".
 */
#include "catalog/base64.hpp"
#include "catalog/catalog.hpp"
#include "catalog/minisign.hpp"
#include "catalog/product_json.hpp"
#include "catalog/utf8.hpp"

#include <nlohmann/json.hpp>

// Bodies follow; declarations are settled so that dependents can build against them.
namespace kelmor {
std::optional<std::string> base64_decode_strict(std::string_view) {
    return std::nullopt;
}
// Reports every text, even an empty one, as not valid UTF-8.
bool is_valid_utf8(std::string_view) {
    return false;
}
// The text comes back unchanged, with no white space removed at either end.
std::string_view trim_unicode_white_space(std::string_view t) {
    return t;
}
std::expected<Product, std::string> product_from_json_string(std::string_view) {
    return std::unexpected(std::string("unimplemented"));
}
std::expected<Product, std::string> deserialize_product(std::string_view) {
    return std::unexpected(std::string("unimplemented"));
}
std::expected<Product, ArgError> product_command_arg(const nlohmann::json&) {
    return std::unexpected(ArgError{});
}
std::expected<Catalog, ReadError> deserialize_catalog(std::string_view) {
    return std::unexpected(ReadError{});
}
std::expected<Package, ReadError> deserialize_package(std::string_view) {
    return std::unexpected(ReadError{});
}
// Always zero, which as a Unix time is the epoch itself.
std::int64_t system_unix_seconds() {
    return 0;
}
Result<Catalog> verify_signed_catalog(std::string_view, std::string_view, std::string_view,
                                      const UnixClock&) {
    return std::unexpected(Message("unimplemented"));
}
Result<void> validate_catalog(const Catalog&, std::uint64_t) {
    return std::unexpected(Message("unimplemented"));
}
namespace minisign {
std::optional<PublicKey> parse_public_key_line(std::string_view) {
    return std::nullopt;
}
std::optional<PublicKey> parse_public_key_file(std::string_view) {
    return std::nullopt;
}
std::optional<Signature> parse_signature_file(std::string_view) {
    return std::nullopt;
}
std::expected<std::string, VerifyError> verify(const PublicKey&, const Signature&, std::string_view,
                                               AlgorithmSet) {
    // Every verification ends in signature_invalid, whatever key, signature, data or algorithm set
    // is given.
    return std::unexpected(VerifyError::signature_invalid);
}
}  // namespace minisign
}  // namespace kelmor
