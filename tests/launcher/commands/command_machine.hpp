#pragma once
// The machine under the command tests, whatever it is made of. The cases are written against this
// interface only; the test program decides the kind by the library it links, which defines
// make_command_machine(): the machine in memory (memory_command_machine.cpp), or the stand-in
// machine with the real back ends (standin_command_machine.cpp on Linux, win32_command_machine.cpp
// on Windows).
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "catalog/product.hpp"
#include "machine/machine.hpp"

namespace kelmor::testing {

// Tells whether something happened since the watch began.
class Watch {
  public:
    virtual ~Watch() = default;
    virtual bool fired() = 0;
};

// Fires once the count has grown since the watch began.
class CountWatch final : public Watch {
  public:
    explicit CountWatch(std::function<std::size_t()> count)
        : count_(std::move(count)), start_(count_()) {}
    bool fired() override { return count_() > start_; }

  private:
    std::function<std::size_t()> count_;
    std::size_t start_;
};

// The watches over a machine that counts the registry keys it opened and the temporary folders it
// made (keys_opened(), temp_folders_created()).
template <typename Counting>
std::unique_ptr<Watch> watch_keys_opened(const Counting& machine) {
    return std::make_unique<CountWatch>([&machine] { return machine.keys_opened(); });
}
template <typename Counting>
std::unique_ptr<Watch> watch_temp_folders_created(const Counting& machine) {
    return std::make_unique<CountWatch>([&machine] { return machine.temp_folders_created(); });
}

class CommandMachine {
  public:
    virtual ~CommandMachine() = default;

    // What the Launcher is given.
    virtual machine::Machine& machine() = 0;

    // Installs the product now with a stand-in installer of that version, as if the user had
    // done so earlier (`pack_options` as kelmor-standin-pack takes them, e.g. "--per-machine").
    // The run is not part of runs().
    virtual void install(catalog::Product product, const std::string& version,
                         const std::vector<std::string>& pack_options = {}) = 0;

    // Installer and uninstaller runs of the launcher, in order: {"role", "product", "version",
    // "args", "cwd"}.
    virtual std::vector<nlohmann::json> runs() const = 0;

    // The download folders that exist now (temporary folders named "kelmor-package-...").
    virtual std::vector<std::filesystem::path> download_folders() const = 0;

    // Runs a process under the product's executable name outside any installation, as a user
    // would; it runs until the end of the machine.
    virtual void run_product_process(catalog::Product product) = 0;

    // The products that were started, in order: product, product_set, cwd, exe (the last two in the
    // canonical form of the installation lookup).
    virtual std::vector<std::map<std::string, std::string>> started_products() const = 0;

    // Watches for any registry key being opened, and for any temporary folder being made.
    virtual std::unique_ptr<Watch> watch_registry() = 0;
    virtual std::unique_ptr<Watch> watch_temporary_folders() = 0;
};

// A fresh machine of the kind this test program is built for.
std::unique_ptr<CommandMachine> make_command_machine();

}  // namespace kelmor::testing
