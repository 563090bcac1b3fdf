// The development publishing tool end to end: what it writes is fetched, verified and downloaded
// by the launcher's own code.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalog/catalog_fetch.hpp"
#include "launcher/download.hpp"
#include "network_fixture.hpp"

namespace kelmor::network {
namespace {

namespace fs = std::filesystem;

TEST(PublishTool, ItsCatalogAndInstallersAreAcceptedByTheLauncher) {
    testing::TempDir work;
    // Generates a fresh minisign key pair without a password (-W) in the temp folder.
    testing::run_program({MINISIGN_PROGRAM, "-G", "-W", "-p", (work.path() / "key.pub").string(),
                          "-s", (work.path() / "key.sec").string()});
    // Two installers of different sizes and contents, so the read-back below can tell them apart.
    testing::write_file(work.path() / "quib-setup.exe", std::string(700000, 'q'));
    testing::write_file(work.path() / "tavisk-setup.exe", "tavisk installer");

    testing::TestUpdateServer server;
    // The publishing script writes the catalog, its signature and the packages for quib and tavisk
    // into the server's root; ossriventa gets none.
    testing::run_program({PYTHON_PROGRAM, PUBLISH_SCRIPT, "--root", server.root().string(),
                          "--secret-key", (work.path() / "key.sec").string(), "--package", "quib",
                          "2.4.10", (work.path() / "quib-setup.exe").string(), "--package",
                          "tavisk", "1.0.0", (work.path() / "tavisk-setup.exe").string()});

    testing::TestApp app;
    // The client trusts the test CA, which the test update server's certificate depends on.
    auto client = HttpClient::create(testing::test_pki().ca_pem).value();
    const testing::MinisignKeyPair keys(work.path() / "key.pub", work.path() / "key.sec");
    // The catalog is fetched and checked against the public key line of the pair just generated.
    const auto catalog = testing::run_task(
        app.runtime(),
        catalog::fetch_signed_catalog(*client, server.base_url(), keys.public_key_line()));
    ASSERT_TRUE(catalog.has_value()) << catalog.error();
    ASSERT_EQ(catalog->products.size(), 2u);
    // Exactly the two published products appear.
    EXPECT_FALSE(catalog->products.contains(catalog::Product::ossriventa));

    for (const auto& [product, package] : catalog->products) {
        SCOPED_TRACE(catalog::product_table(product).id);
        // Each package is downloaded into the work folder under its product id.
        const fs::path installer = work.path() / std::string(catalog::product_table(product).id);
        const auto downloaded = testing::run_task(
            app.runtime(),
            launcher::download_package(app, *client, machine::system_machine(), product, package,
                                       installer, server.base_url()));
        EXPECT_TRUE(downloaded.has_value()) << downloaded.error();
    }
    // The quib download must match the published installer byte for byte.
    EXPECT_EQ(testing::read_file(work.path() / "quib"), std::string(700000, 'q'));
}

}  // namespace
}  // namespace kelmor::network
