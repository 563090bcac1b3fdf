/*
 * Decides whether an installation already reaches a package's version; an absent installation
 * never does.
 */
#include "launcher/install.hpp"

namespace kelmor::launcher {

bool is_installed_version_at_least(const std::optional<windows::InstalledProduct>& installation,
                                   const catalog::Package& package) {
    return installation && installation->version >= package.version;
}

}  // namespace kelmor::launcher
