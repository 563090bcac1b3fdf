// The stand-in registry tree: the same raw bytes as on Windows reach the decoder, views map as on
// Windows, and a replaced or deleted value or key is never seen half-written.
#include <fcntl.h>
#include <unistd.h>

#include "machine/registry.hpp"
#include "machine/registry_tree.hpp"
#include "standin_fixture.hpp"

namespace kelmor::windows {
namespace {

// The machine's registry, processes and path rules, beside the product integration.
using namespace kelmor::machine;

namespace fs = std::filesystem;
namespace tree = registry_tree;

class RegistryTree : public testing::StandinWorld {};

std::optional<std::string> read_text(Hive hive, std::string_view key, RegistryView view,
                                     std::string_view name) {
    std::optional<RegistryKey> opened = RegistryKey::open(hive, key, view);
    std::optional<RegistryValue> value = opened ? opened->read(name) : std::nullopt;
    return value ? registry_value_text(*value) : std::nullopt;
}

TEST_F(RegistryTree, RawValueFilesReachTheDecoderUnchanged) {
    const std::optional<fs::path> key =
        tree::create_key(Hive::current_user, "Software\\Raw", RegistryView::bits64);
    ASSERT_TRUE(key);
    // "1.2" with three terminators and an odd byte, as a careless installer might write it.
    std::ofstream(*key / "DisplayVersion.REG_SZ", std::ios::binary)
        .write(
            "1\0.\0"
            "2\0\0\0\0\0\0\0x",
            13);
    EXPECT_EQ(
        read_text(Hive::current_user, "Software\\Raw", RegistryView::bits64, "DisplayVersion"),
        "1.2");
}

TEST_F(RegistryTree, ViewsMapAsOnWindows) {
    ASSERT_EQ(reg({"add", "HKLM\\Software\\K", "/v", "V", "/d", "64", "/f", "/reg:64"}), 0u);
    ASSERT_EQ(reg({"add", "HKLM\\Software\\K", "/v", "V", "/d", "32", "/f", "/reg:32"}), 0u);
    ASSERT_EQ(reg({"add", "HKCU\\Software\\K", "/v", "V", "/d", "user", "/f", "/reg:32"}), 0u);
    EXPECT_EQ(read_text(Hive::local_machine, "Software\\K", RegistryView::bits64, "V"), "64");
    EXPECT_EQ(read_text(Hive::local_machine, "Software\\K", RegistryView::bits32, "V"), "32");
    EXPECT_EQ(read_text(Hive::local_machine, "Software\\WOW6432Node\\K", RegistryView::bits64, "V"),
              "32");
    EXPECT_EQ(read_text(Hive::current_user, "Software\\K", RegistryView::bits64, "V"), "user");
    EXPECT_EQ(read_text(Hive::current_user, "Software\\K", RegistryView::bits32, "V"), "user");
}

TEST_F(RegistryTree, ReplacingAndDeleting) {
    const std::string key = "HKCU\\Software\\K";
    ASSERT_EQ(reg({"add", key, "/v", "V", "/t", "REG_SZ", "/d", "text", "/f"}), 0u);
    ASSERT_EQ(reg({"add", key, "/v", "v", "/t", "REG_DWORD", "/d", "7", "/f"}), 0u);
    std::optional<RegistryKey> opened =
        RegistryKey::open(Hive::current_user, "Software\\K", RegistryView::bits64);
    ASSERT_TRUE(opened);
    const std::optional<RegistryValue> value = opened->read("V");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, registry_type::DWORD);
    EXPECT_EQ(value->data, (std::vector<unsigned char>{7, 0, 0, 0}));

    ASSERT_EQ(reg({"add", key, "/ve", "/d", "default", "/f"}), 0u);
    EXPECT_EQ(read_text(Hive::current_user, "Software\\K", RegistryView::bits64, ""), "default");
    ASSERT_EQ(reg({"delete", key, "/v", "V", "/f"}), 0u);
    EXPECT_FALSE(opened->read("V"));
    EXPECT_EQ(reg({"delete", key, "/v", "V", "/f"}), 1u);

    ASSERT_EQ(reg({"delete", key, "/f"}), 0u);
    EXPECT_FALSE(RegistryKey::open(Hive::current_user, "Software\\K", RegistryView::bits64));
    EXPECT_EQ(reg({"query", key}), 1u);
    EXPECT_EQ(reg({"delete", key, "/f"}), 1u);
    // Nothing but the parent key is left behind.
    EXPECT_TRUE(fs::is_empty(base_ / "registry" / "HKEY_CURRENT_USER" / "Software"));
}

}  // namespace
}  // namespace kelmor::windows
