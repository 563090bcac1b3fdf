#pragma once
// A whole machine in memory for tests of the product commands and the self-updater: registry hives
// and views as maps, a table of processes, the programs that "run" as scripted callbacks, the files
// that exist, the running program, the programs it opened and the end it asked for, and a clock
// that only moves when a task sleeps. Temporary folders and new files are real, below a root of the
// test's own, since downloads are written there and read back by the scripted installers.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/machine.hpp"

namespace kelmor::testing {

class MemoryMachine final : public machine::Machine {
  public:
    // A program as run_process runs it: its exit code for the arguments. It runs on the calling
    // thread without the machine's lock, so it may change the machine.
    using Program = std::function<std::uint32_t(std::span<const std::string> arguments)>;

    // A start of start_detached.
    struct Started {
        std::filesystem::path program;
        std::filesystem::path working_folder;
        std::string variable;
        std::string value;
    };

    // A start of open_program.
    struct Opened {
        std::string program;
        std::vector<std::string> arguments;
        std::string parameters;
    };

    // The running program as current_executable, current_arguments and system_folder report it.
    struct RunningProgram {
        std::optional<std::filesystem::path> executable;
        std::vector<std::string> arguments;
        std::optional<std::string> system_folder;
    };

    // `temp_root` must exist; create_temp_folder makes its folders there.
    explicit MemoryMachine(std::filesystem::path temp_root);

    // The registry. Keys and value names match without regard to ASCII case; the views share
    // HKEY_CURRENT_USER\Software, and the 32-bit view of HKEY_LOCAL_MACHINE\Software\X is
    // Software\WOW6432Node\X, as on 64-bit Windows.
    void set_value(machine::Hive hive, std::string_view subkey, machine::RegistryView view,
                   std::string_view name, machine::RegistryValue value);
    void set_string(machine::Hive hive, std::string_view subkey, machine::RegistryView view,
                    std::string_view name, std::string_view text);
    // Removes the key with everything below it.
    void delete_key(machine::Hive hive, std::string_view subkey, machine::RegistryView view);

    // Files that canonical_plain_file finds, each its own canonical path.
    void add_file(const std::filesystem::path& file);
    // Removes the files in the folder and below it.
    void remove_files(const std::filesystem::path& folder);

    // Processes: what any_process_named sees. Products started by start_detached run as well.
    int add_process(std::string image_name);
    void end_process(int id);
    std::vector<Started> started() const;

    // What run_process runs for a program path; `fallback` for any path without its own program
    // (nothing: it cannot be started).
    void set_program(const std::filesystem::path& path, Program program);
    void remove_program(const std::filesystem::path& path);
    void set_fallback_program(
        std::function<std::optional<Program>(const std::filesystem::path&)> fallback);

    // The running program; by default "/memory/kelmor-launcher" without arguments or system folder.
    void set_running_program(RunningProgram program);
    // What open_program started, and the exit codes that end_this_process was asked for, in order.
    std::vector<Opened> opened() const;
    std::vector<std::uint32_t> exit_requests() const;

    // Whether create_new_file refuses every file (as a full disk or a denied folder would).
    void refuse_new_files(bool refuse);
    // The files that create_new_file made, and the files made startable, in order.
    std::vector<std::filesystem::path> new_files() const;
    std::vector<std::filesystem::path> startable_files() const;

    // A change that happens once the clock reaches `when` (at once when it has).
    void at(Clock::time_point when, std::function<void()> change);

    // How often keys were opened, temporary folders created and the processes listed, so that a
    // test can tell what a command touched and how often.
    std::size_t keys_opened() const;
    std::size_t temp_folders_created() const;
    std::size_t process_snapshots() const;

    std::unique_ptr<machine::OpenKey> open_key(machine::Hive hive, std::string_view subkey,
                                               machine::RegistryView view) override;
    std::optional<bool> any_process_named(std::string_view executable) override;
    bool start_detached(const std::filesystem::path& program,
                        const std::filesystem::path& working_folder, std::string_view variable,
                        std::string_view value) override;
    std::optional<std::uint32_t> run_process(const std::filesystem::path& program,
                                             std::span<const std::string> arguments) override;
    std::optional<std::filesystem::path> create_temp_folder(std::string_view prefix) override;
    std::optional<std::filesystem::path> canonical_plain_file(
        const std::filesystem::path& path) override;
    // A real new file (the system machine's) when new files are not refused.
    std::expected<std::unique_ptr<machine::WritableFile>, std::error_code> create_new_file(
        const std::filesystem::path& path, base::NewFileAccess access,
        base::NewFileSharing sharing) override;
    std::expected<void, std::error_code> make_startable(const std::filesystem::path& file) override;
    std::optional<std::filesystem::path> current_executable() override;
    std::vector<std::string> current_arguments() override;
    std::optional<std::string> system_folder() override;
    // Records the start; it always succeeds.
    std::expected<void, std::string> open_program(const std::string& program,
                                                  std::span<const std::string> arguments,
                                                  const std::string& parameters) override;
    // Records the request and returns: the test process runs on.
    void end_this_process(std::uint32_t exit_code) override;
    Clock::time_point now() override;
    // Moves the clock on at once, applies the changes that fall due and resumes through the
    // executor, so that other tasks get their turn.
    asio::awaitable<void> sleep_for(Clock::duration duration) override;

  private:
    // A key as stored: its hive and its components in lower case, in the view's layout.
    using KeyPath = std::pair<machine::Hive, std::vector<std::string>>;
    struct Key {
        std::map<std::string, machine::RegistryValue> values;  // by lower-case name
    };
    class MemoryKey;

    static KeyPath key_path(machine::Hive hive, std::string_view subkey,
                            machine::RegistryView view);
    std::optional<machine::RegistryValue> read_value(const KeyPath& key,
                                                     std::string_view name) const;
    // Takes the changes that are due; called with the lock held.
    std::vector<std::function<void()>> due_changes();

    std::filesystem::path temp_root_;
    mutable std::mutex mutex_;
    std::map<KeyPath, Key> keys_;
    std::set<std::filesystem::path> files_;
    std::map<int, std::string> processes_;
    int next_process_ = 1;
    std::vector<Started> started_;
    std::map<std::filesystem::path, Program> programs_;
    std::function<std::optional<Program>(const std::filesystem::path&)> fallback_;
    Clock::time_point now_{};
    std::multimap<Clock::time_point, std::function<void()>> changes_;
    RunningProgram running_{"/memory/kelmor-launcher", {}, std::nullopt};
    std::vector<Opened> opened_;
    std::vector<std::uint32_t> exit_requests_;
    bool refuse_new_files_ = false;
    std::vector<std::filesystem::path> new_files_;
    std::vector<std::filesystem::path> startable_;
    std::size_t keys_opened_ = 0;
    std::size_t temp_folders_ = 0;
    std::size_t process_snapshots_ = 0;
};

}  // namespace kelmor::testing
