#pragma once
// The installation lookup cases of lookup_cases.txt and how to set one up: shared by the Linux test
// (stand-in registry written by kelmor-reg) and the Win32 test under Wine (registry written by
// Wine's reg.exe).
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/product.hpp"

namespace kelmor::windows::testing {

struct RegistryLine {
    std::string hive;  // HKCU or HKLM
    int view = 64;
    std::string key;
    std::string value;
    std::string type;
    std::string data;
};

struct ExpectedInstallation {
    std::string exe;  // relative to the case's folder
    std::string uninstaller;
    std::string version;
    bool all_users = false;
};

struct LookupCase {
    std::string name;
    std::string only;  // "posix", "windows" or empty
    catalog::Product product = catalog::Product::tavisk;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, std::string>> links;
    std::vector<RegistryLine> registry;
    std::optional<ExpectedInstallation> expected;
};

// The cases of the table file; a line it cannot read ends the list with an error text.
struct LookupTable {
    std::vector<LookupCase> cases;
    std::string error;
};
LookupTable read_lookup_table(const std::filesystem::path& file);

// Whether a case runs on this platform.
bool runs_here(const LookupCase& c);

// A path or data text of the table with "/", {fs}, {sp}, {root} and {nul} replaced (see the table's
// head).
std::string expand(std::string_view text, const std::filesystem::path& root);

// Writes the case's registry lines with the platform's reg tool: kelmor-reg add on Linux; on
// Windows one .reg file per view imported by reg.exe (a process start under Wine takes long).
bool write_registry(const LookupCase& c, const std::filesystem::path& root);

// Removes the keys that the case wrote.
void clear_registry(const LookupCase& c);

// Removes a key with everything below it; `key` begins with HKCU or HKLM.
void delete_registry_key(const std::string& key, int view);

// Creates the case's files, folders and links below `root`; false when one cannot be made.
bool create_files(const LookupCase& c, const std::filesystem::path& root);

// The path that the lookup must report for a file below the canonical form of `root`.
std::filesystem::path expected_path(const std::filesystem::path& root, std::string_view relative);

// Sets KELMOR_CASE_ROOT for the process.
void set_case_root_variable(const std::filesystem::path& root);

}  // namespace kelmor::windows::testing
