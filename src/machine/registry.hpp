#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "base/unique_fd.hpp"
#include "machine/registry_value.hpp"

namespace kelmor::machine {

enum class Hive { current_user, local_machine };

// The two registry views, as the access flags that select them.
enum class RegistryView : std::uint32_t { bits64 = 0x0100, bits32 = 0x0200 };

// A registry key opened for reading. On Windows a key handle (RegOpenKeyExW with KEY_READ and the
// view's flag); on Linux the key's folder in the stand-in registry tree.
class RegistryKey {
  public:
    // `subkey` is the key's path below the hive, components separated by back slashes.
    static std::optional<RegistryKey> open(Hive hive, std::string_view subkey, RegistryView view);

    // The whole value, whatever its length; nothing when it does not exist or cannot be read.
    std::optional<RegistryValue> read(std::string_view name) const;

  private:
#ifdef _WIN32
    struct KeyCloser {
        void operator()(void* key) const noexcept;  // RegCloseKey
    };
    using Handle = std::unique_ptr<void, KeyCloser>;  // HKEY
#else
    using Handle = base::UniqueFd;  // descriptor of the key's folder
#endif
    explicit RegistryKey(Handle handle) : handle_(std::move(handle)) {}

    Handle handle_;
};

}  // namespace kelmor::machine
