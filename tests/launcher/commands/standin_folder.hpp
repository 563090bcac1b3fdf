#pragma once
// The folder of a command machine on the real back ends (standin_command_machine.cpp,
// win32_command_machine.cpp): the installations, temporary folders and copies of the machine, and
// the records that the stand-in programs leave there (runs.log, reports/started-<pid>.txt), chosen
// through the stand-ins' environment variables for as long as the folder lives.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "catalog/product.hpp"
#include "command_machine.hpp"
#include "fixture_host.hpp"

namespace kelmor::testing {

class StandInFolder {
  public:
    StandInFolder();

    const std::filesystem::path& path() const { return dir_.path(); }
    // Where the machine's temporary folders go.
    std::filesystem::path temp() const { return dir_.path() / "tmp"; }
    // Where copies of the product program run outside any installation.
    std::filesystem::path user_copies() const { return dir_.path() / "user-copies"; }

    // Installs with a stand-in installer that is not logged as a run of the launcher; its
    // uninstaller will be.
    void install(catalog::Product product, const std::string& version,
                 const std::vector<std::string>& pack_options) const;
    // The installer and uninstaller runs logged so far.
    std::vector<nlohmann::json> runs() const;
    // The reports of the started product programs, keyed by their process ids: product,
    // product_set, cwd, exe, pid.
    std::map<std::uint64_t, std::map<std::string, std::string>> reports() const;
    // The reports of the products started by others than the processes `own`, in order of their
    // ids.
    std::vector<std::map<std::string, std::string>> started_products(
        const std::vector<std::uint64_t>& own) const;

    // Sets a variable for the folder's life.
    void set(const char* name, const std::filesystem::path& value);

  private:
    TempDir dir_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// What the machines on real back ends do alike: everything that only reads or writes their folder.
class FolderCommandMachine : public CommandMachine {
  public:
    void install(catalog::Product product, const std::string& version,
                 const std::vector<std::string>& pack_options) override;
    std::vector<nlohmann::json> runs() const override;
    std::vector<std::filesystem::path> download_folders() const override;
    std::vector<std::map<std::string, std::string>> started_products() const override;

  protected:
    StandInFolder folder_;
    // The processes of run_product_process, which the launcher did not start.
    std::vector<std::uint64_t> own_processes_;
};

}  // namespace kelmor::testing
