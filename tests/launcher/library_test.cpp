// The library command against the local HTTPS update server on the development address and the
// stand-in registry: installed and offered versions, the catalog cache across refreshes, the
// running check and the selection handed over once.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/http_client.hpp"
#include "framework/runtime.hpp"
#include "launcher/commands.hpp"
#include "launcher/state.hpp"

// posix_spawn is given the current environment, so spawned children see KELMOR_REGISTRY_ROOT as
// set in SetUp.
extern char** environ;

namespace kelmor {
namespace {

namespace fs = std::filesystem;

// Replaces any existing content; write errors are not reported.
void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A child process, killed and reaped with the object.
class Child {
  public:
    // argv points into the strings of args, which outlive the spawn. argv[0] is used as a path,
    // with no PATH search. When output is given, the child's stdout becomes the pipe's write end
    // and the caller receives the read end, which it must close.
    explicit Child(std::vector<std::string> args, int* output = nullptr) {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipe_fds[2] = {-1, -1};
        if (output != nullptr) {
            if (::pipe(pipe_fds) != 0)
                throw std::runtime_error("pipe");
            posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
            // The child drops its copy of the read end, so the parent's read end alone remains
            // open on that side.
            posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        }
        const int error = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write end, so reads on the returned end see end of file once the
        // child exits.
        if (output != nullptr) {
            ::close(pipe_fds[1]);
            *output = pipe_fds[0];
        }
        if (error != 0)
            throw std::runtime_error("cannot start " + args[0]);
    }
    // Terminates the child and waits for it, so no zombie outlives the object.
    ~Child() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

  private:
    pid_t pid_ = -1;
};

// Each argument is wrapped in single quotes, so paths with spaces reach the program as one word.
// All output is discarded, and any nonzero exit status throws with the full command line.
void run(std::vector<std::string> args) {
    std::string command;
    for (const auto& a : args)
        command += "'" + a + "' ";
    command += ">/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

// Seconds since the Unix epoch, used to set the catalog's expiry a day ahead.
std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class Library : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelmor-library-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::create_directories(dir / "registry");
        fs::create_directories(dir / "www" / "launcher");
        ::setenv("KELMOR_REGISTRY_ROOT", (dir / "registry").c_str(), 1);

        int output = -1;
        server = std::make_unique<Child>(
            std::vector<std::string>{PYTHON_PROGRAM, UPDATE_SERVER_SCRIPT, "--root",
                                     (dir / "www").string(), "--cert", KELMOR_DEV_DIR "/server.pem",
                                     "--key", KELMOR_DEV_DIR "/server.key", "--port",
                                     KELMOR_DEV_PORT},
            &output);
        std::string line;
        char c = 0;
        // Reads one byte at a time so nothing past the first line is consumed; also stops on end
        // of file or error.
        while (::read(output, &c, 1) == 1 && c != '\n')
            line += c;
        ::close(output);
        ASSERT_NE(line.find(KELMOR_DEV_PORT), std::string::npos) << "server: " << line;

        client = HttpClient::create().value();
    }

    // Running children and the server are stopped before the folder is removed, so no process
    // still uses files in it.
    void TearDown() override {
        running.clear();
        server.reset();
        fs::remove_all(dir);
    }

    // Publishes a catalog offering these versions, signed with the development key by minisign.
    void publish(std::vector<std::pair<std::string, std::string>> offers) {
        // Example: {{"quib","1.5.0"}} gives
        // "quib":{"version":"1.5.0","bytes":1000,"sha256":"aaa…"} with 64 'a's, wrapped with
        // schema 1 and an expiry of now + 86400.
        std::string products;
        for (const auto& [id, version] : offers) {
            if (!products.empty())
                products += ",";
            products += "\"" + id + "\":{\"version\":\"" + version +
                        "\",\"bytes\":1000,\"sha256\":\"" + std::string(64, 'a') + "\"}";
        }
        const std::string catalog = R"({"schema":1,"expires":)" + std::to_string(now() + 86400) +
                                    R"(,"products":{)" + products + "}}";
        const fs::path catalog_path = dir / "www" / "launcher" / "catalog.json";
        write_file(catalog_path, catalog);
        // The signature goes outside www first; only its Base64 form, written on one line, is
        // served as catalog.json.sig.
        run({MINISIGN_PROGRAM, "-S", "-s", KELMOR_DEV_DIR "/minisign.key", "-m",
             catalog_path.string(), "-x", (dir / "catalog.minisig").string()});
        // The server offers the signature file in Base64.
        run({"/bin/sh", "-c",
             "base64 -w0 '" + (dir / "catalog.minisig").string() + "' > '" +
                 (dir / "www" / "launcher" / "catalog.json.sig").string() + "'"});
    }

    // Only the catalog goes; its signature file stays on the server.
    void withdraw_catalog() { fs::remove(dir / "www" / "launcher" / "catalog.json"); }

    // Registers an installation made by the product's installer in the stand-in registry.
    void install(Product product, std::string_view version, std::string_view hive = "HKCU") {
        // Creates empty executable and uninstaller files under programs/<hive>/<id>, then writes
        // DisplayVersion under the Uninstall key. InstallLocation is written there too, except for
        // tavisk, where it goes under Software\<key> instead. With /f, a second install of the
        // same product overwrites both values.
        const ProductRow& row = product_table(product);
        const fs::path folder = dir / "programs" / std::string(hive) / std::string(row.id);
        fs::create_directories(folder);
        write_file(folder / row.executable, "");
        write_file(folder / row.uninstaller, "");
        const std::string uninstall =
            std::string(hive) + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
            std::string(row.uninstall_key);
        const std::string location_key =
            product == Product::tavisk
                ? std::string(hive) + "\\Software\\" + std::string(row.uninstall_key)
                : uninstall;
        run({KELMOR_REG_PROGRAM, "add", uninstall, "/v", "DisplayVersion", "/t", "REG_SZ", "/d",
             std::string(version), "/f"});
        run({KELMOR_REG_PROGRAM, "add", location_key, "/v", "InstallLocation", "/t", "REG_SZ", "/d",
             folder.string(), "/f"});
    }

    // Runs a process with the product's executable name.
    void start_running(Product product) {
        // A copy of /bin/sleep named like the product's executable runs for 60 seconds. Startup is
        // then polled up to 200 times at 10 ms (two seconds in all), and the method returns
        // silently if the process never appears.
        const fs::path program = dir / "running" / product_table(product).executable;
        fs::create_directories(program.parent_path());
        fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
        running.push_back(
            std::make_unique<Child>(std::vector<std::string>{program.string(), "60"}));
        // Wait until /proc shows the new image.
        for (int i = 0; i < 200; ++i) {
            if (process_visible(program))
                return;
            ::usleep(10'000);
        }
    }

    static bool process_visible(const fs::path& program) {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code error;
            // Errors are ignored: entries that are not processes, or whose exe link cannot be
            // read, give an empty path that never matches.
            if (fs::read_symlink(entry.path() / "exe", error) == program)
                return true;
        }
        return false;
    }

    // Runs library_command as a coroutine on the runtime's workers and blocks until it returns.
    LibraryState library(bool refresh) {
        return asio::co_spawn(runtime.workers(), library_command(state, refresh), asio::use_future)
            .get();
    }

    // Turns a version into its text so expectations can compare with string literals; no version
    // stays none.
    static std::optional<std::string> text(const std::optional<SemVer>& version) {
        return version ? std::optional(version->to_string()) : std::nullopt;
    }

    fs::path dir;
    std::unique_ptr<Child> server;
    std::vector<std::unique_ptr<Child>> running;
    framework::Runtime runtime{2, 2};
    std::shared_ptr<HttpClient> client;
    // Starts with no HTTP client and no selection; tests that refresh assign the client first.
    Launcher state{nullptr, std::nullopt};
};

// Without a refresh nothing is fetched, so the published catalog stays unseen, while the installed
// version still comes from the registry.
TEST_F(Library, WithoutRefreshTheEmptyCacheOffersNothing) {
    publish({{"quib", "1.5.0"}});
    install(Product::quib, "1.4.0");
    state.http_client = client;
    const LibraryState answer = library(false);
    EXPECT_FALSE(answer.catalog_available);
    for (const auto& status : answer.products) {
        EXPECT_FALSE(status.available.has_value());
        EXPECT_FALSE(status.update_available);
    }
    EXPECT_EQ(text(answer.products[1].installed), "1.4.0");
}

// tavisk 1.4.0 is below the offered 1.5.0; quib 2.0.0-beta.1 is below 2.0.0; ossriventa 1.6.0 is
// above 1.5.0, so it gets no update.
TEST_F(Library, ComparesInstalledWithOfferedVersions) {
    state.http_client = client;
    publish({{"tavisk", "1.5.0"}, {"quib", "2.0.0"}, {"ossriventa", "1.5.0"}});
    install(Product::tavisk, "1.4.0");
    install(Product::quib, "2.0.0-beta.1");
    install(Product::ossriventa, "1.6.0");
    LibraryState answer = library(true);
    ASSERT_TRUE(answer.catalog_available);
    EXPECT_EQ(answer.products[0].id, Product::tavisk);
    EXPECT_EQ(text(answer.products[0].installed), "1.4.0");
    EXPECT_EQ(text(answer.products[0].available), "1.5.0");
    EXPECT_TRUE(answer.products[0].update_available);
    EXPECT_TRUE(answer.products[1].update_available);   // a release is above its pre-release
    EXPECT_FALSE(answer.products[2].update_available);  // installed above offered

    // Overwrites tavisk's DisplayVersion, so only the registry read changes between the two calls.
    install(Product::tavisk, "1.5.0");
    answer = library(false);  // the held catalog serves; the registry is read anew
    EXPECT_FALSE(answer.products[0].update_available);
    EXPECT_TRUE(answer.catalog_available);
}

// With catalog.json gone the second refresh fails, and the catalog from the first refresh is not
// used afterwards, not even without a refresh.
TEST_F(Library, AFailedRefreshDropsTheCatalogHeldBefore) {
    state.http_client = client;
    publish({{"quib", "1.5.0"}});
    ASSERT_TRUE(library(true).catalog_available);
    withdraw_catalog();
    const LibraryState answer = library(true);
    EXPECT_FALSE(answer.catalog_available);
    EXPECT_FALSE(answer.products[1].available.has_value());
    EXPECT_FALSE(library(false).catalog_available);
}

// The catalog lists only quib, so the installed ossriventa keeps its version but gets no offer.
TEST_F(Library, AProductWithoutAPackageHasNoOffer) {
    state.http_client = client;
    publish({{"quib", "1.5.0"}});
    install(Product::ossriventa, "1.0.0");
    const LibraryState answer = library(true);
    EXPECT_TRUE(answer.catalog_available);
    EXPECT_EQ(text(answer.products[2].installed), "1.0.0");
    EXPECT_FALSE(answer.products[2].available.has_value());
    EXPECT_FALSE(answer.products[2].update_available);
}

// Both products are registered only in HKLM; only tavisk's entry there is found.
TEST_F(Library, OnlyTaviskIsFoundForAllUsers) {
    install(Product::tavisk, "3.1.0", "HKLM");
    install(Product::quib, "3.1.0", "HKLM");
    const LibraryState answer = library(false);
    EXPECT_EQ(text(answer.products[0].installed), "3.1.0");
    EXPECT_FALSE(answer.products[1].installed.has_value());
}

// Only the process whose executable has quib's name counts as running.
TEST_F(Library, ReportsRunningProducts) {
    start_running(Product::quib);
    const LibraryState answer = library(false);
    EXPECT_FALSE(answer.products[0].running);
    EXPECT_TRUE(answer.products[1].running);
    EXPECT_FALSE(answer.products[2].running);
}

// A separate Launcher holding a pending selection: the first call takes it, and the second finds
// none.
TEST_F(Library, HandsThePendingSelectionOverOnce) {
    Launcher selected{client, Product::ossriventa};
    auto call = [&] {
        return asio::co_spawn(runtime.workers(), library_command(selected, false), asio::use_future)
            .get();
    };
    EXPECT_EQ(call().selection, Product::ossriventa);
    EXPECT_EQ(call().selection, std::nullopt);
}

// Eight calls run at once, every second one refreshing. Exactly one gets the selection, and a
// later call without refresh still finds the catalog that the refreshing calls stored.
TEST_F(Library, ConcurrentCallsAllAnswerAndTakeTheSelectionOnlyOnce) {
    state.http_client = client;
    publish({{"quib", "1.5.0"}});
    Launcher selected{client, Product::quib};
    std::vector<std::future<LibraryState>> answers;
    for (int i = 0; i < 8; ++i) {
        answers.push_back(asio::co_spawn(runtime.workers(), library_command(selected, i % 2 == 0),
                                         asio::use_future));
    }
    int selections = 0;
    for (auto& answer : answers) {
        selections += answer.get().selection.has_value() ? 1 : 0;
    }
    EXPECT_EQ(selections, 1);
    const LibraryState after =
        asio::co_spawn(runtime.workers(), library_command(selected, false), asio::use_future).get();
    EXPECT_TRUE(after.catalog_available);
}

}  // namespace
}  // namespace kelmor
