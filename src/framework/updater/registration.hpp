#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "base/semver.hpp"
#include "framework/app_handle.hpp"
#include "framework/updater/settings.hpp"
#include "machine/machine.hpp"

namespace kelmor::framework::updater {

// The longest response bodies that the self-updater reads into memory: the manifest is a small JSON
// document, and an installer far below a gibibyte.
inline constexpr std::uint64_t MAX_MANIFEST_BYTES = std::uint64_t{1} << 20;
inline constexpr std::uint64_t MAX_INSTALLER_BYTES = std::uint64_t{1} << 30;

struct BodyLimits {
    std::uint64_t manifest = MAX_MANIFEST_BYTES;
    std::uint64_t installer = MAX_INSTALLER_BYTES;
};

// What the application registers at start-up: its settings of the self-updater and the facts about
// the running program that the self-updater cannot find out itself.
struct Registration {
    Settings settings;
    base::SemVer current_version;  // the package version
    BundleType bundle_type = BundleType::unknown;
    std::string root_certificates;  // PEM roots for the updater's requests; empty: compiled-in
    BodyLimits body_limits;         // the defaults; tests lower them
    // The machine that the installer is written to and started on; never null. Tests hand in one
    // in memory.
    machine::Machine* machine = &machine::system_machine();
};

// Registers the self-updater with the application; call once at start-up, before any command.
void register_updater(AppHandle& app, Registration registration);

// The registration made for `app`, or nullptr when the self-updater was not registered.
std::shared_ptr<const Registration> updater_registration(const AppHandle& app);

}  // namespace kelmor::framework::updater
