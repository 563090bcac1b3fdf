// The system machine: each function forwards to this platform's back end (*_win32.cpp or
// *_posix.cpp), the clock is the steady clock and its pauses are Asio timers.
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "machine/file_system.hpp"
#include "machine/machine.hpp"
#include "machine/process.hpp"
#include "machine/running_program.hpp"

namespace kelmor::machine {
namespace {

// Puts an opened RegistryKey behind the OpenKey interface; the key, and its handle with it, lives
// as long as this object.
class SystemKey final : public OpenKey {
  public:
    explicit SystemKey(RegistryKey key) : key_(std::move(key)) {}
    std::optional<RegistryValue> read(std::string_view name) const override {
        return key_.read(name);
    }

  private:
    RegistryKey key_;
};

// Adapts a base::NewFile to WritableFile, passing writes and close straight through with their
// error codes.
class SystemFile final : public WritableFile {
  public:
    explicit SystemFile(base::NewFile file) : file_(std::move(file)) {}
    std::expected<void, std::error_code> write_all(std::string_view data) override {
        return file_.write_all(data);
    }
    std::expected<void, std::error_code> close() override { return file_.close(); }

  private:
    base::NewFile file_;
};

// Implements Machine on the real system. Most members forward to the free function of the same
// name in this namespace. open_key and create_new_file wrap their results in the adapters above.
// current_arguments trims the program path, and the clock members use Clock and Asio.
class SystemMachine final : public Machine {
  public:
    std::unique_ptr<OpenKey> open_key(Hive hive, std::string_view subkey,
                                      RegistryView view) override {
        // A failed open gives a null pointer, not an error value, so callers must check the
        // pointer before reading.
        std::optional<RegistryKey> key = RegistryKey::open(hive, subkey, view);
        if (!key) {
            return nullptr;
        }
        return std::make_unique<SystemKey>(std::move(*key));
    }

    std::optional<bool> any_process_named(std::string_view executable) override {
        return machine::any_process_named(executable);
    }

    bool start_detached(const std::filesystem::path& program,
                        const std::filesystem::path& working_folder, std::string_view variable,
                        std::string_view value) override {
        return machine::start_detached(program, working_folder, variable, value);
    }

    std::optional<std::uint32_t> run_process(const std::filesystem::path& program,
                                             std::span<const std::string> arguments) override {
        return machine::run_process(program, arguments);
    }

    std::optional<std::filesystem::path> create_temp_folder(std::string_view prefix) override {
        return machine::create_temp_folder(prefix);
    }

    std::optional<std::filesystem::path> canonical_plain_file(
        const std::filesystem::path& path) override {
        return machine::canonical_plain_file(path);
    }

    std::expected<std::unique_ptr<WritableFile>, std::error_code> create_new_file(
        const std::filesystem::path& path, base::NewFileAccess access,
        base::NewFileSharing sharing) override {
        // An error from creating the file passes through unchanged; only a created file is moved
        // into the adapter.
        auto file = base::NewFile::create(path, access, sharing);
        if (!file) {
            return std::unexpected(file.error());
        }
        return std::make_unique<SystemFile>(std::move(*file));
    }

    std::expected<void, std::error_code> make_startable(
        const std::filesystem::path& file) override {
        return machine::make_startable(file);
    }

    std::optional<std::filesystem::path> current_executable() override {
        return machine::current_executable();
    }

    std::vector<std::string> current_arguments() override {
        // command_line lists the program path first. Dropping it leaves only the arguments: {prog,
        // --automation} becomes {--automation}, and an empty list stays empty.
        std::vector<std::string> arguments = command_line();
        if (!arguments.empty()) {
            arguments.erase(arguments.begin());
        }
        return arguments;
    }

    std::optional<std::string> system_folder() override { return machine::system_folder(); }

    std::expected<void, std::string> open_program(const std::string& program,
                                                  std::span<const std::string> arguments,
                                                  const std::string& parameters) override {
        return machine::open_program(program, arguments, parameters);
    }

    void end_this_process(std::uint32_t exit_code) override {
        machine::end_this_process(exit_code);
    }

    Clock::time_point now() override { return Clock::now(); }

    asio::awaitable<void> sleep_for(Clock::duration duration) override {
        // The timer runs on the executor of the awaiting coroutine, so sleep_for must be awaited
        // inside an Asio coroutine. Other work on that executor keeps running during the pause.
        asio::steady_timer pause(co_await asio::this_coro::executor, duration);
        co_await pause.async_wait(asio::use_awaitable);
    }
};

}  // namespace

Machine& system_machine() {
    // One instance serves the whole process, built on the first call; C++ constructs a
    // function-local static once even when first calls overlap.
    static SystemMachine machine;
    return machine;
}

}  // namespace kelmor::machine
