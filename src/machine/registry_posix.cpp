/*
 * Opens registry keys on Linux as folders of the registry tree; each key holds a descriptor of its
 * folder, and read hands it to registry_tree::read_value.
 */
#include <fcntl.h>

#include "machine/registry.hpp"
#include "machine/registry_tree.hpp"

namespace kelmor::machine {

std::optional<RegistryKey> RegistryKey::open(Hive hive, std::string_view subkey,
                                             RegistryView view) {
    const std::optional<std::filesystem::path> folder = registry_tree::find_key(hive, subkey, view);
    if (!folder) {
        return std::nullopt;
    }
    // O_DIRECTORY makes the open fail unless the path is a folder.
    base::UniqueFd fd(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return std::nullopt;
    }
    return RegistryKey(std::move(fd));
}

std::optional<RegistryValue> RegistryKey::read(std::string_view name) const {
    return registry_tree::read_value(handle_.get(), name);
}

}  // namespace kelmor::machine
