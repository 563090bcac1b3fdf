#include "registry_writer.hpp"

#include "windows/registry_tree.hpp"
#include "windows/registry_value.hpp"

namespace kelmor::standin {

namespace tree = windows::registry_tree;

bool write_string(windows::Hive hive, std::string_view key, windows::RegistryView view,
                  std::string_view name, std::string_view text) {
    const std::optional<std::filesystem::path> folder = tree::create_key(hive, key, view);
    return folder &&
           tree::write_value(*folder, name,
                             {windows::registry_type::SZ, windows::registry_string_data(text)});
}

void delete_key(windows::Hive hive, std::string_view key, windows::RegistryView view) {
    tree::delete_key(hive, key, view);
}

}  // namespace kelmor::standin
