#include "launcher/install.hpp"

namespace kelmor {

bool is_installed_version_at_least(const std::optional<windows::InstalledProduct>& installation,
                                   const Package& package) {
    return installation && installation->version >= package.version;
}

}  // namespace kelmor
