#include "registry_writer.hpp"

#include "machine/registry_tree.hpp"
#include "machine/registry_value.hpp"

namespace kelmor::standin {

namespace tree = machine::registry_tree;

bool write_string(machine::Hive hive, std::string_view key, machine::RegistryView view,
                  std::string_view name, std::string_view text) {
    const std::optional<std::filesystem::path> folder = tree::create_key(hive, key, view);
    return folder &&
           tree::write_value(*folder, name,
                             {machine::registry_type::SZ, machine::registry_string_data(text)});
}

void delete_key(machine::Hive hive, std::string_view key, machine::RegistryView view) {
    tree::delete_key(hive, key, view);
}

}  // namespace kelmor::standin
