#pragma once
// The files of `key=value` lines that the test programs write about themselves: the stand-in
// products' start reports (`started-<pid>.txt`, tools/standin) and the recorder's runs
// (`record-<pid>.txt`, tests/windows/win32/recorder.cpp).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace kelmor::testing {

// Each key's values in the order of their lines; a line without '=' is passed over.
using KeyValues = std::map<std::string, std::vector<std::string>>;

inline KeyValues read_key_values(const std::filesystem::path& file) {
    KeyValues values;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)].push_back(line.substr(equals + 1));
        }
    }
    return values;
}

// The files `<prefix>*.txt` in `folder`, by the part of their name between prefix and extension;
// nothing when the folder cannot be read.
inline std::map<std::string, KeyValues> read_key_value_files(const std::filesystem::path& folder,
                                                             std::string_view prefix) {
    std::map<std::string, KeyValues> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(".txt")) {
            files[name.substr(prefix.size(), name.size() - prefix.size() - 4)] =
                read_key_values(entry.path());
        }
    }
    return files;
}

// One start report of a stand-in product: each key's last value.
using StartReport = std::map<std::string, std::string>;

// The stand-in products' start reports in `folder` by the process id each names. A report without
// its pid yet (Wine may refuse the open while the rename that publishes it is under way) is read on
// the next look.
inline std::map<std::uint64_t, StartReport> read_start_reports(
    const std::filesystem::path& folder) {
    std::map<std::uint64_t, StartReport> reports;
    for (const auto& [name, values] : read_key_value_files(folder, "started-")) {
        StartReport report;
        for (const auto& [key, all] : values) {
            report[key] = all.back();
        }
        if (!report["pid"].empty()) {
            reports[std::stoull(report["pid"])] = std::move(report);
        }
    }
    return reports;
}

// Waits up to 10 s until `count` products have reported in `folder`: the reports then.
inline std::map<std::uint64_t, StartReport> wait_for_start_reports(
    const std::filesystem::path& folder, std::size_t count) {
    for (int i = 0; i < 1000 && read_start_reports(folder).size() < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return read_start_reports(folder);
}

}  // namespace kelmor::testing
