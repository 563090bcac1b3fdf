#include "standin_folder.hpp"

#include <algorithm>
#include <fstream>

#include "command_fixture.hpp"
#include "key_value_files.hpp"

namespace kelmor::testing {
namespace {

namespace fs = std::filesystem;

// The file's lines without the line ends (the Windows stand-ins may end them with "\r\n").
std::vector<std::string> lines_of(const fs::path& file) {
    // A file that cannot be opened gives an empty vector, and blank lines are dropped.
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace

StandInFolder::StandInFolder() {
    for (const char* folder : {"tmp", "programs", "reports", "user-copies"}) {
        fs::create_directories(dir_.path() / folder);
    }
    set("KELMOR_STANDIN_INSTALL_ROOT", dir_.path() / "programs");
    set("KELMOR_STANDIN_LOG", dir_.path() / "runs.log");
    set("KELMOR_STANDIN_REPORT_DIR", dir_.path() / "reports");
}

void StandInFolder::set(const char* name, const fs::path& value) {
    env_.push_back(std::make_unique<ScopedEnv>(name, value.string()));
}

void StandInFolder::install(catalog::Product product, const std::string& version,
                            const std::vector<std::string>& pack_options) const {
    const fs::path installer = dir_.path() / "earlier-setup.exe";
    const fs::path log = dir_.path() / "runs.log";
    pack_installer(installer, product, version, pack_options);
    // The log is counted before the installer runs, and afterwards it is cut back to that count.
    // Lines the installer added vanish from runs(): with 0 lines before and 1 after, the log is
    // rewritten empty. Kept lines are rewritten ending in "\n".
    const std::size_t logged = lines_of(log).size();
    run_program({installer.string()});
    fs::remove(installer);
    std::vector<std::string> kept = lines_of(log);
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(logged), kept.end());
    std::ofstream out(log, std::ios::trunc);
    for (const std::string& line : kept) {
        out << line << "\n";
    }
}

std::vector<nlohmann::json> StandInFolder::runs() const {
    std::vector<nlohmann::json> runs;
    for (const std::string& line : lines_of(dir_.path() / "runs.log")) {
        runs.push_back(nlohmann::json::parse(line));
    }
    return runs;
}

std::map<std::uint64_t, std::map<std::string, std::string>> StandInFolder::reports() const {
    return read_start_reports(dir_.path() / "reports");
}

std::vector<std::map<std::string, std::string>> StandInFolder::started_products(
    const std::vector<std::uint64_t>& own) const {
    std::vector<std::map<std::string, std::string>> started;
    // The reports come back ordered by pid, so the result is in ascending pid order. Processes
    // listed in own are skipped.
    for (auto& [pid, fields] : reports()) {
        if (std::ranges::find(own, pid) == own.end()) {
            started.push_back(std::move(fields));
        }
    }
    return started;
}

void FolderCommandMachine::install(catalog::Product product, const std::string& version,
                                   const std::vector<std::string>& pack_options) {
    folder_.install(product, version, pack_options);
}

std::vector<nlohmann::json> FolderCommandMachine::runs() const {
    return folder_.runs();
}

std::vector<fs::path> FolderCommandMachine::download_folders() const {
    return download_folders_in(folder_.temp());
}

// own_processes_ holds the processes run_product_process started, so they are not counted as
// products the launcher started.
std::vector<std::map<std::string, std::string>> FolderCommandMachine::started_products() const {
    return folder_.started_products(own_processes_);
}

}  // namespace kelmor::testing
