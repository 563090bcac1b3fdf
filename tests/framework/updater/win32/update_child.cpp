// A launcher that updates itself: checks for the release that KELMOR_TEST_RELEASE names (see
// release_server.hpp), downloads, verifies and starts it, which ends this process with exit code
// 0. Its own arguments are those the installer is to restart it with. Any failure prints why and
// exits 1.
#include <cstdio>
#include <memory>

#include "framework/updater/updater.hpp"
#include "release_server.hpp"

namespace updater = kelmor::framework::updater;

int main() {
    try {
        const auto registration =
            std::make_shared<const updater::Registration>(kelmor::testing::release_registration(
                kelmor::testing::environment("KELMOR_TEST_RELEASE")));
        auto built = updater::UpdaterBuilder(registration).build();
        if (!built) {
            std::fprintf(stderr, "update_child: %s\n", built.error().detail.c_str());
            return 1;
        }
        auto update = kelmor::testing::run_task(built->check());
        if (!update || !*update) {
            std::fprintf(stderr, "update_child: no update: %s\n",
                         update ? "none offered" : update.error().detail.c_str());
            return 1;
        }
        auto installed = kelmor::testing::run_task((*update)->download_and_install({}, {}));
        std::fprintf(stderr, "update_child: %s\n",
                     installed ? "came back" : installed.error().detail.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "update_child: %s\n", error.what());
    }
    return 1;
}
