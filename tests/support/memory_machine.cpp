/*
 * Implements the in-memory machine for tests. The shared tables and counters are read and changed
 * under one mutex, and the counters record how often keys were opened, temporary folders created
 * and processes listed. Registry keys are stored by hive and lower-case path components, and
 * writing a value also creates every ancestor key, so open_key finds the parents. Scripted
 * programs, the fallback and scheduled changes run outside the lock, so they may call back into
 * the machine. The clock moves only in sleep_for, which runs the changes that fall due before
 * yielding.
 */
#include "memory_machine.hpp"

#include <stdlib.h>

#include <algorithm>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/ascii.hpp"
#include "machine/process_rules.hpp"
#include "machine/registry_tree.hpp"

namespace kelmor::testing {

namespace fs = std::filesystem;
using machine::Hive;
using machine::RegistryValue;
using machine::RegistryView;

namespace {

// Folds ASCII letters only, so keys and names match without regard to ASCII case while other bytes
// must match exactly.
std::string lower(std::string_view text) {
    std::string folded(text);
    std::ranges::transform(folded, folded.begin(), [](char c) { return base::ascii_lower(c); });
    return folded;
}

// Compares whole components: /a/b and /a itself are within /a, but /ab is not.
bool is_within(const fs::path& path, const fs::path& folder) {
    auto [end, _] = std::ranges::mismatch(folder, path);
    return end == folder.end();
}

}  // namespace

// Reads through the machine at each call, so that it sees values written after it was opened and
// nothing once its key was deleted, like a key handle.
class MemoryMachine::MemoryKey final : public machine::OpenKey {
  public:
    // Keeps a reference, so the machine must outlive every key it opened.
    MemoryKey(const MemoryMachine& machine, KeyPath key)
        : machine_(machine), key_(std::move(key)) {}
    std::optional<RegistryValue> read(std::string_view name) const override {
        return machine_.read_value(key_, name);
    }

  private:
    const MemoryMachine& machine_;
    KeyPath key_;
};

MemoryMachine::MemoryMachine(fs::path temp_root) : temp_root_(std::move(temp_root)) {}

// Lays the subkey out as the view stores it and lowers each component, so every spelling of a key
// names one entry.
MemoryMachine::KeyPath MemoryMachine::key_path(Hive hive, std::string_view subkey,
                                               RegistryView view) {
    std::vector<std::string> components =
        machine::registry_tree::stored_key_path(hive, subkey, view);
    for (std::string& component : components) {
        component = lower(component);
    }
    return {hive, std::move(components)};
}

void MemoryMachine::set_value(Hive hive, std::string_view subkey, RegistryView view,
                              std::string_view name, RegistryValue value) {
    KeyPath key = key_path(hive, subkey, view);
    std::lock_guard lock(mutex_);
    // Creates the key when it is missing and replaces any value of the same name.
    keys_[key].values[lower(name)] = std::move(value);
    // Every key above it exists too.
    while (!key.second.empty()) {
        key.second.pop_back();
        keys_[key];
    }
}

void MemoryMachine::set_string(Hive hive, std::string_view subkey, RegistryView view,
                               std::string_view name, std::string_view text) {
    set_value(hive, subkey, view, name,
              {machine::registry_type::SZ, machine::registry_string_data(text)});
}

void MemoryMachine::delete_key(Hive hive, std::string_view subkey, RegistryView view) {
    const KeyPath key = key_path(hive, subkey, view);
    std::lock_guard lock(mutex_);
    // Erases the key and each key whose components start with its own: deleting software, a
    // removes software, a, b but not software, ab.
    std::erase_if(keys_, [&](const auto& entry) {
        const KeyPath& path = entry.first;
        return path.first == key.first && path.second.size() >= key.second.size() &&
               std::equal(key.second.begin(), key.second.end(), path.second.begin());
    });
}

std::optional<RegistryValue> MemoryMachine::read_value(const KeyPath& key,
                                                       std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto found = keys_.find(key);
    // A key deleted after a MemoryKey was opened for it reads as nullopt here.
    if (found == keys_.end()) {
        return std::nullopt;
    }
    const auto value = found->second.values.find(lower(name));
    if (value == found->second.values.end()) {
        return std::nullopt;
    }
    return value->second;
}

void MemoryMachine::add_file(const fs::path& file) {
    std::lock_guard lock(mutex_);
    files_.insert(file);
}

void MemoryMachine::remove_files(const fs::path& folder) {
    std::lock_guard lock(mutex_);
    std::erase_if(files_, [&](const fs::path& file) { return is_within(file, folder); });
}

// Ids start at 1 and only grow; start_detached takes its ids from the same counter.
int MemoryMachine::add_process(std::string image_name) {
    std::lock_guard lock(mutex_);
    processes_[next_process_] = std::move(image_name);
    return next_process_++;
}

void MemoryMachine::end_process(int id) {
    std::lock_guard lock(mutex_);
    processes_.erase(id);
}

std::vector<MemoryMachine::Started> MemoryMachine::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

void MemoryMachine::set_program(const fs::path& path, Program program) {
    std::lock_guard lock(mutex_);
    programs_[path] = std::move(program);
}

void MemoryMachine::remove_program(const fs::path& path) {
    std::lock_guard lock(mutex_);
    programs_.erase(path);
}

void MemoryMachine::set_fallback_program(
    std::function<std::optional<Program>(const fs::path&)> fallback) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(fallback);
}

void MemoryMachine::at(Clock::time_point when, std::function<void()> change) {
    {
        std::lock_guard lock(mutex_);
        // A change that is already due runs at once, after the lock is released, since it may call
        // back into the machine.
        if (when > now_) {
            changes_.emplace(when, std::move(change));
            return;
        }
    }
    change();
}

std::size_t MemoryMachine::keys_opened() const {
    std::lock_guard lock(mutex_);
    return keys_opened_;
}

std::size_t MemoryMachine::temp_folders_created() const {
    std::lock_guard lock(mutex_);
    return temp_folders_;
}

std::size_t MemoryMachine::process_snapshots() const {
    std::lock_guard lock(mutex_);
    return process_snapshots_;
}

std::unique_ptr<machine::OpenKey> MemoryMachine::open_key(Hive hive, std::string_view subkey,
                                                          RegistryView view) {
    KeyPath key = key_path(hive, subkey, view);
    std::lock_guard lock(mutex_);
    // Counts every call, including calls for keys that do not exist.
    ++keys_opened_;
    if (!keys_.contains(key)) {
        return nullptr;
    }
    return std::make_unique<MemoryKey>(*this, std::move(key));
}

std::optional<bool> MemoryMachine::any_process_named(std::string_view executable) {
    std::lock_guard lock(mutex_);
    ++process_snapshots_;
    // Never nullopt here; each call counts as one snapshot.
    return std::ranges::any_of(processes_, [&](const auto& process) {
        return machine::image_name_matches(process.second, executable);
    });
}

bool MemoryMachine::start_detached(const fs::path& program, const fs::path& working_folder,
                                   std::string_view variable, std::string_view value) {
    std::lock_guard lock(mutex_);
    // Only paths added with add_file can be started.
    if (!files_.contains(program)) {
        return false;
    }
    started_.push_back({program, working_folder, std::string(variable), std::string(value)});
    // The program shows up as a process under its file name, for example /memory/app/product as
    // product, so any_process_named finds it.
    processes_[next_process_++] = program.filename().string();
    return true;
}

std::optional<std::uint32_t> MemoryMachine::run_process(const fs::path& program,
                                                        std::span<const std::string> arguments) {
    std::optional<Program> run;
    std::function<std::optional<Program>(const fs::path&)> fallback;
    {
        std::lock_guard lock(mutex_);
        // A program set for the path wins over the fallback; either one is copied under the lock
        // and called after the lock is released, since a script may change the machine.
        if (const auto found = programs_.find(program); found != programs_.end()) {
            run = found->second;
        } else {
            fallback = fallback_;
        }
    }
    if (!run && fallback) {
        run = fallback(program);
    }
    if (!run) {
        return std::nullopt;
    }
    return (*run)(arguments);
}

std::optional<fs::path> MemoryMachine::create_temp_folder(std::string_view prefix) {
    // For example, root /tmp/t and prefix upd- give /tmp/t/upd-XXXXXX, which mkdtemp fills in;
    // only successes are counted.
    std::string name = (temp_root_ / prefix).string() + "XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    ++temp_folders_;
    return fs::path(std::move(name));
}

std::optional<fs::path> MemoryMachine::canonical_plain_file(const fs::path& path) {
    std::lock_guard lock(mutex_);
    // No disk is checked; a path matches only as it was spelled when added.
    if (!files_.contains(path)) {
        return std::nullopt;
    }
    return path;
}

void MemoryMachine::set_running_program(RunningProgram program) {
    std::lock_guard lock(mutex_);
    running_ = std::move(program);
}

std::vector<MemoryMachine::Opened> MemoryMachine::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

std::vector<std::uint32_t> MemoryMachine::exit_requests() const {
    std::lock_guard lock(mutex_);
    return exit_requests_;
}

void MemoryMachine::refuse_new_files(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_new_files_ = refuse;
}

std::vector<fs::path> MemoryMachine::new_files() const {
    std::lock_guard lock(mutex_);
    return new_files_;
}

std::vector<fs::path> MemoryMachine::startable_files() const {
    std::lock_guard lock(mutex_);
    return startable_;
}

std::expected<std::unique_ptr<machine::WritableFile>, std::error_code>
MemoryMachine::create_new_file(const fs::path& path, base::NewFileAccess access,
                               base::NewFileSharing sharing) {
    {
        std::lock_guard lock(mutex_);
        // A refused file is not recorded in new_files.
        if (refuse_new_files_) {
            return std::unexpected(std::make_error_code(std::errc::permission_denied));
        }
        new_files_.push_back(path);
    }
    // The real file is made outside the lock.
    return machine::system_machine().create_new_file(path, access, sharing);
}

std::expected<void, std::error_code> MemoryMachine::make_startable(const fs::path& file) {
    std::lock_guard lock(mutex_);
    // Only records the file.
    startable_.push_back(file);
    return {};
}

std::optional<fs::path> MemoryMachine::current_executable() {
    std::lock_guard lock(mutex_);
    return running_.executable;
}

std::vector<std::string> MemoryMachine::current_arguments() {
    std::lock_guard lock(mutex_);
    return running_.arguments;
}

std::optional<std::string> MemoryMachine::system_folder() {
    std::lock_guard lock(mutex_);
    return running_.system_folder;
}

std::expected<void, std::string> MemoryMachine::open_program(const std::string& program,
                                                             std::span<const std::string> arguments,
                                                             const std::string& parameters) {
    std::lock_guard lock(mutex_);
    opened_.push_back({program, {arguments.begin(), arguments.end()}, parameters});
    return {};
}

void MemoryMachine::end_this_process(std::uint32_t exit_code) {
    std::lock_guard lock(mutex_);
    exit_requests_.push_back(exit_code);
}

MemoryMachine::Clock::time_point MemoryMachine::now() {
    std::lock_guard lock(mutex_);
    return now_;
}

std::vector<std::function<void()>> MemoryMachine::due_changes() {
    std::vector<std::function<void()>> due;
    // upper_bound makes changes at exactly now_ due too: with now_ at 5 s, changes at 3 s and 5 s
    // are taken and one at 6 s stays; changes at equal times keep the order they were added in.
    const auto end = changes_.upper_bound(now_);
    for (auto it = changes_.begin(); it != end; ++it) {
        due.push_back(std::move(it->second));
    }
    changes_.erase(changes_.begin(), end);
    return due;
}

asio::awaitable<void> MemoryMachine::sleep_for(Clock::duration duration) {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(mutex_);
        // The clock jumps by the whole duration, so every change up to the new time falls due in
        // this one call.
        now_ += duration;
        due = due_changes();
    }
    // Changes run without the lock; one that calls at for a time already reached runs at once.
    for (const std::function<void()>& change : due) {
        change();
    }
    // Posting to the coroutine's own executor suspends it, so other ready tasks run before it
    // resumes, even after a zero sleep.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

}  // namespace kelmor::testing
