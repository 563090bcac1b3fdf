/*
 * Serialises the launcher's records into compact JSON through JsonWriter, with keys in a fixed
 * order. Every object therefore has the same shape, and null stands for a missing version or
 * selection.
 */
#include "launcher/records.hpp"

#include "launcher/json_writer.hpp"

namespace kelmor::launcher {
namespace {

// A present version is written as the quoted text of to_string; a missing one is written as null.
void optional_version(JsonWriter& out, const std::optional<base::SemVer>& version) {
    if (version) {
        out.string(version->to_string());
    } else {
        out.null();
    }
}

}  // namespace

void serialize_product_status(JsonWriter& out, const ProductStatus& status) {
    out.begin_object();
    out.key("id");
    // serialize_product already yields JSON text, so raw inserts it without quoting it again.
    out.raw(catalog::serialize_product(status.id));
    out.key("installed");
    optional_version(out, status.installed);
    out.key("available");
    optional_version(out, status.available);
    out.key("update_available");
    out.boolean(status.update_available);
    out.key("running");
    out.boolean(status.running);
    out.end_object();
}

std::string library_response(LibraryState state) {
    // The argument only reserves space; the text grows past 128 bytes as the products need.
    JsonWriter out(128);
    out.begin_object();
    out.key("products");
    out.begin_array();
    for (const auto& status : state.products) {
        serialize_product_status(out, status);
    }
    out.end_array();
    out.key("catalog_available");
    out.boolean(state.catalog_available);
    out.key("selection");
    // The selection taken from pending_selection is written once, or null when none was waiting.
    if (state.selection) {
        out.raw(catalog::serialize_product(*state.selection));
    } else {
        out.null();
    }
    out.end_object();
    return out.take();
}

std::string serialize_progress_payload(const ProgressPayload& payload) {
    JsonWriter out(96);
    out.begin_object();
    out.key("product");
    out.raw(catalog::serialize_product(payload.product));
    out.key("downloaded");
    out.unsigned_integer(payload.downloaded);
    out.key("total");
    out.unsigned_integer(payload.total);
    // install_command sends true here with downloaded equal to total once the download is done.
    out.key("installing");
    out.boolean(payload.installing);
    out.end_object();
    return out.take();
}

}  // namespace kelmor::launcher
