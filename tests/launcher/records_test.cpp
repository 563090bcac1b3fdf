/*
 * Pins the exact JSON the launcher sends to its page. library_response writes the products in
 * array order, with keys id, installed, available, update_available and running, then
 * catalog_available and selection. Absent versions and an absent selection become null.
 * serialize_progress_payload writes product, downloaded, total and installing in that order, as
 * plain decimal integers. SemVer values keep their pre-release and build parts when written back,
 * and the two event names are fixed strings.
 */
#include <gtest/gtest.h>

#include <array>

#include "launcher/records.hpp"

namespace kelmor::launcher {
namespace {

// Dereferences the parse result without a check; every text passed here is a valid version.
base::SemVer version(std::string_view text) {
    return *base::SemVer::parse(text);
}

TEST(LibraryResponse, NothingInstalledAndNoCatalog) {
    LibraryState state;
    // The ids are set by hand; the expected text lists the products in this order.
    state.products[0].id = catalog::Product::tavisk;
    state.products[1].id = catalog::Product::quib;
    state.products[2].id = catalog::Product::ossriventa;
    EXPECT_EQ(
        library_response(state),
        R"({"products":[)"
        R"({"id":"tavisk","installed":null,"available":null,"update_available":false,"running":false},)"
        R"({"id":"quib","installed":null,"available":null,"update_available":false,"running":false},)"
        R"({"id":"ossriventa","installed":null,"available":null,"update_available":false,"running":false}],)"
        R"("catalog_available":false,"selection":null})");
}

TEST(LibraryResponse, VersionsWithPreReleaseAndBuildPartsAndASelection) {
    LibraryState state;
    state.products = {
        ProductStatus{catalog::Product::tavisk, version("1.4.0"), version("1.5.0"), true, true},
        ProductStatus{catalog::Product::quib, version("2.0.0-rc.1"), version("2.0.0"), true, false},
        ProductStatus{catalog::Product::ossriventa, version("1.2.0+5"), std::nullopt, false, true}};
    state.catalog_available = true;
    state.selection = catalog::Product::quib;
    EXPECT_EQ(
        library_response(state),
        R"({"products":[)"
        R"({"id":"tavisk","installed":"1.4.0","available":"1.5.0","update_available":true,"running":true},)"
        R"({"id":"quib","installed":"2.0.0-rc.1","available":"2.0.0","update_available":true,"running":false},)"
        R"({"id":"ossriventa","installed":"1.2.0+5","available":null,"update_available":false,"running":true}],)"
        R"("catalog_available":true,"selection":"quib"})");
}

TEST(ProgressPayload, KeysInOrderAndPlainDecimalNumbers) {
    struct Case {
        ProgressPayload payload;
        std::string_view json;
    };
    for (
        const Case& c : std::array<Case, 3>{{
            {{catalog::Product::quib, 524288, 10485760, false},
             R"({"product":"quib","downloaded":524288,"total":10485760,"installing":false})"},
            {{catalog::Product::tavisk, 0, 2, false},
             R"({"product":"tavisk","downloaded":0,"total":2,"installing":false})"},
            {{catalog::Product::ossriventa, 18446744073709551615u, 18446744073709551615u, true},
             R"({"product":"ossriventa","downloaded":18446744073709551615,"total":18446744073709551615,"installing":true})"},
        }}) {
        EXPECT_EQ(serialize_progress_payload(c.payload), c.json);
    }
}

// Both names must match the strings the page listens for.
TEST(EventNames, AsThePageListensForThem) {
    EXPECT_EQ(PROGRESS_EVENT, "launcher-progress");
    EXPECT_EQ(SELECTION_EVENT, "launcher-selection");
}

}  // namespace
}  // namespace kelmor::launcher
