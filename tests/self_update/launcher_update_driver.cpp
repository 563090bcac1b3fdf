// Runs `launcher_update` with `install` = true the way the launcher does, then reports how the call
// came back. A successful self-update never comes back: the installer starts and this process ends
// with exit code 0.
//
// Environment: KELMOR_TEST_UPDATER_CONFIG (the "updater" configuration object), KELMOR_TEST_CA_FILE
// (PEM roots for the update server). The command-line arguments are the launcher's own; the
// installer is asked to restart the launcher with them.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/updater/updater.hpp"
#include "network_fixture.hpp"
#include "release_fixture.hpp"
#include "self_update/launcher_update.hpp"
#include "self_update/registration.hpp"

int main() {
    const char* config = std::getenv("KELMOR_TEST_UPDATER_CONFIG");
    const char* ca_file = std::getenv("KELMOR_TEST_CA_FILE");
    if (config == nullptr || ca_file == nullptr) {
        std::fputs("KELMOR_TEST_UPDATER_CONFIG and KELMOR_TEST_CA_FILE must be set\n", stderr);
        return 64;
    }
    const auto updater = nlohmann::json::parse(config, nullptr, false);
    auto registration = kelmor::self_update::launcher_updater_registration(
        {{"updater", updater}}, kelmor::testing::launcher_version());
    if (!registration) {
        std::fputs("bad configuration\n", stderr);
        return 64;
    }
    std::ifstream roots(ca_file);
    registration->root_certificates.assign(std::istreambuf_iterator<char>(roots), {});

    kelmor::testing::TestApp app;
    kelmor::framework::updater::register_updater(app, std::move(*registration));
    kelmor::launcher::Launcher state(nullptr, std::nullopt, kelmor::machine::system_machine(), "");
    auto answer = kelmor::testing::run_task(
        app.runtime(), kelmor::self_update::launcher_update_command(state, app, true));
    if (!answer) {
        std::fprintf(stderr, "failed: %s\n", answer.error().text().c_str());
        return 3;
    }
    std::fprintf(stderr, "answered: %s\n", answer->value_or("null").c_str());
    return 2;
}
