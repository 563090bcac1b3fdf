#pragma once
// Included only by *_win32.cpp files.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace kelmor::base {

// Who besides nobody may open what is created with a PrivateAccess.
enum class PrivateScope : std::uint8_t {
    // A file: the current user alone.
    user,
    // A folder that an installer runs from: the current user, the local system and the
    // administrators (an installer may run as either), handed down to everything created in it.
    installer_folder,
};

// Security attributes whose access list is protected (nothing is inherited from the folder above)
// and names only the scope's accounts, for CreateFileW and CreateDirectoryW.
class PrivateAccess {
  public:
    // Nothing when the current user is unknown or the list cannot be built.
    static std::optional<PrivateAccess> make(PrivateScope scope);

    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

  private:
    struct LocalFreeDeleter {
        void operator()(void* memory) const { LocalFree(memory); }
    };
    explicit PrivateAccess(PSECURITY_DESCRIPTOR descriptor)
        : descriptor_(descriptor), attributes_{sizeof(attributes_), descriptor, FALSE} {}

    std::unique_ptr<void, LocalFreeDeleter> descriptor_;
    SECURITY_ATTRIBUTES attributes_;
};

}  // namespace kelmor::base
