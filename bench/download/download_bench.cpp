// Downloads a 256 MiB package over loopback HTTPS from the local update server with
// download_package (write, SHA-256 and progress events) and, as the baseline of the same run, with
// `curl -s -o /dev/null` of the same URL. Prints the ratio of the wall-clock times (goal: at most
// 1.10) and how much the resident memory grew during the launcher's download (goal: below 16 MiB).
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/sha256.hpp"
#include "launcher/download.hpp"
#include "network/http_client.hpp"
#include "network_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kelmor::testing::TestUpdateServer;

// 256u << 20 is 268,435,456 bytes.
constexpr std::size_t PACKAGE_BYTES = 256u << 20;
constexpr int ROUNDS = 5;
constexpr std::string_view SERVER_PATH = "/kelmorquib/KelmorQUIB_9.9.9_x64-setup.exe";

// Resident and peak resident memory of this process, in KiB, from /proc/self/status.
long status_kib(const std::string& field) {
    // Lines read like "VmRSS:   1234 kB"; stol skips the spaces after the colon and stops at "
    // kB". A field that is absent gives -1.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":"))
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// Lets the peak resident memory start again from the current value.
void reset_peak_rss() {
    // Writing "5" to clear_refs resets VmHWM to the current resident size, so the next peak
    // reflects only what follows.
    std::ofstream("/proc/self/clear_refs") << "5";
}

double cpu_seconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    // Converts seconds plus microseconds to fractional seconds; user and system time are summed.
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Run {
    double seconds;
    double cpu;
};

Run curl_run(const std::string& url, const fs::path& ca) {
    // Taking the difference of the children's totals before and after attributes only this curl
    // run's CPU time.
    const double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    kelmor::testing::run_program(
        {CURL_PROGRAM, "-s", "-f", "-o", "/dev/null", "--cacert", ca.string(), url});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {seconds, cpu_seconds(RUSAGE_CHILDREN) - cpu_before};
}

Run launcher_run(kelmor::testing::TestApp& app, kelmor::network::HttpClient& client,
                 const kelmor::catalog::Package& package, const TestUpdateServer& server,
                 const fs::path& file, long& rss_growth_kib) {
    // Deletes the previous download so every run writes the file afresh.
    fs::remove(file);
    const long rss_before = status_kib("VmRSS");
    // Resets the peak after reading the current size, so VmHWM minus rss_before is this download's
    // growth alone.
    reset_peak_rss();
    const double cpu_before = cpu_seconds(RUSAGE_SELF);
    const auto start = Clock::now();
    const auto result = kelmor::testing::run_task(
        app.runtime(), kelmor::launcher::download_package(
                           app, client, kelmor::machine::system_machine(),
                           kelmor::catalog::Product::quib, package, file, server.base_url()));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpu_seconds(RUSAGE_SELF) - cpu_before;
    // The growth is the largest across calls, carried through the reference argument.
    rss_growth_kib = std::max(rss_growth_kib, status_kib("VmHWM") - rss_before);
    if (!result) {
        std::fprintf(stderr, "download failed: %s\n", result.error().text().c_str());
        // Any failed download ends the whole benchmark with status 1, so no ratio is printed from
        // incomplete rounds.
        std::exit(1);
    }
    return {seconds, cpu};
}

// Takes the vector by value and sorts it; with ROUNDS = 5 index 2 is the true median, and an even
// count would pick the upper middle value. The vector must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    const kelmor::testing::TempDir work;
    TestUpdateServer server;

    // Incompressible content, written through the server's folder.
    std::string body(PACKAGE_BYTES, '\0');
    // Seed 42 gives the same body on every run, and 256 MiB is a multiple of 8, so every byte is
    // filled.
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i + 8 <= body.size(); i += 8) {
        const std::uint64_t value = random();
        std::memcpy(body.data() + i, &value, 8);
    }
    // Size and SHA-256 become the expected Package, which download_package is given to check the
    // received file against.
    kelmor::base::Sha256 digest;
    digest.update(body);
    const kelmor::catalog::Package package{*kelmor::base::SemVer::parse("9.9.9"), body.size(),
                                           digest.finish_hex()};
    server.put(SERVER_PATH, body);
    // Releases the local 256 MiB copy once the server has its own, so the copy does not stay
    // resident during the measured rounds.
    body = std::string();
    body.shrink_to_fit();

    kelmor::testing::TestApp app;
    auto client = kelmor::network::HttpClient::create(kelmor::testing::test_pki().ca_pem).value();
    const std::string url = server.base_url() + std::string(SERVER_PATH);
    const fs::path file = work.path() / "setup.exe";

    // Warm-up: the server's file in the page cache, the connection pool filled.
    long rss_growth_kib = 0;
    curl_run(url, kelmor::testing::test_pki().ca);
    launcher_run(app, *client, package, server, file, rss_growth_kib);
    // Discards the warm-up's growth, so only the measured rounds count.
    rss_growth_kib = 0;

    std::vector<double> curl_seconds, launcher_seconds, curl_cpu, launcher_cpu;
    // Each round runs curl and then the launcher, so both see the same machine conditions.
    for (int round = 0; round < ROUNDS; ++round) {
        const Run baseline = curl_run(url, kelmor::testing::test_pki().ca);
        const Run launcher = launcher_run(app, *client, package, server, file, rss_growth_kib);
        curl_seconds.push_back(baseline.seconds);
        curl_cpu.push_back(baseline.cpu);
        launcher_seconds.push_back(launcher.seconds);
        launcher_cpu.push_back(launcher.cpu);
    }
    fs::remove(file);

    // Ratio of medians: for example, 1.05 s against 1.00 s gives 1.05, which meets the goal.
    const double ratio = median(launcher_seconds) / median(curl_seconds);
    std::printf("package: %zu MiB over loopback HTTPS, median of %d rounds\n", PACKAGE_BYTES >> 20,
                ROUNDS);
    std::printf("curl -o /dev/null : %.3f s wall, %.3f s CPU\n", median(curl_seconds),
                median(curl_cpu));
    std::printf("download_package  : %.3f s wall, %.3f s CPU (write + SHA-256 + progress)\n",
                median(launcher_seconds), median(launcher_cpu));
    std::printf("time ratio        : %.3f (goal <= 1.10) %s\n", ratio,
                ratio <= 1.10 ? "met" : "MISSED");
    // The growth is kept in KiB, so dividing by 1024 gives MiB, and the goal is checked as below
    // 16,384 KiB.
    std::printf("peak RSS growth   : %.1f MiB (goal < 16 MiB) %s\n", rss_growth_kib / 1024.0,
                rss_growth_kib < 16 * 1024 ? "met" : "MISSED");
    return 0;
}
