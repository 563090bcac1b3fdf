#pragma once
// A fresh stand-in world for each test: its own registry root, install root (with blanks in its
// path), report folder for started products and log of installer runs; processes that the test
// started are ended afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "key_value_files.hpp"
#include "machine/file_system.hpp"
#include "machine/process.hpp"

namespace kelmor::windows::testing {

namespace fs = std::filesystem;

// The message of a failed call, or "<success>".
template <typename T>
std::string message(const base::Result<T>& result) {
    return result ? "<success>" : result.error().text();
}

class StandinWorld : public ::testing::Test {
  protected:
    void SetUp() override {
        std::optional<fs::path> folder = machine::create_temp_folder("kelmor-standin-test-");
        ASSERT_TRUE(folder);
        base_ = fs::canonical(*folder);
        reports_ = base_ / "reports";
        install_root_ = base_ / "Install Root";
        fs::create_directories(reports_);
        ::setenv("KELMOR_REGISTRY_ROOT", (base_ / "registry").c_str(), 1);
        ::setenv("KELMOR_STANDIN_REPORT_DIR", reports_.c_str(), 1);
        ::setenv("KELMOR_STANDIN_LOG", (base_ / "runs.jsonl").c_str(), 1);
        ::setenv("KELMOR_STANDIN_INSTALL_ROOT", install_root_.c_str(), 1);
    }

    void TearDown() override {
        for (const auto& [pid, report] : reports()) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        for (pid_t pid : children_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    // Writes an installer with kelmor-standin-pack.
    fs::path pack(const std::string& name, std::vector<std::string> options) {
        const fs::path out = base_ / name;
        options.insert(options.end(), {"-o", out.string()});
        EXPECT_EQ(machine::run_process(KELMOR_STANDIN_PACK, options), 0u) << name;
        return out;
    }

    // Runs kelmor-reg with the arguments; its exit code.
    std::optional<std::uint32_t> reg(const std::vector<std::string>& arguments) {
        return machine::run_process(KELMOR_REG_TOOL, arguments);
    }

    // Starts a program as the test's own child (kept for TearDown).
    pid_t spawn(const fs::path& program) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(program.c_str(), program.c_str(), nullptr);
            ::_exit(127);
        }
        children_.push_back(pid);
        return pid;
    }

    // The reports of started stand-in products by process id.
    std::map<std::uint64_t, kelmor::testing::StartReport> reports() const {
        return kelmor::testing::read_start_reports(reports_);
    }
    // Waits up to 10 s until `count` products have reported.
    std::map<std::uint64_t, kelmor::testing::StartReport> wait_for_reports(
        std::size_t count) const {
        return kelmor::testing::wait_for_start_reports(reports_, count);
    }

    // The installer and uninstaller runs so far, one JSON object each.
    std::vector<nlohmann::json> runs() const {
        std::vector<nlohmann::json> found;
        std::ifstream in(base_ / "runs.jsonl");
        for (std::string line; std::getline(in, line);) {
            found.push_back(nlohmann::json::parse(line));
        }
        return found;
    }

    fs::path base_;
    fs::path reports_;
    fs::path install_root_;
    std::vector<pid_t> children_;
};

}  // namespace kelmor::windows::testing
