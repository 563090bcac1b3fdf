// The system machine: each function forwards to this platform's back end (*_win32.cpp or
// *_posix.cpp), the clock is the steady clock and its pauses are Asio timers.
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "machine/file_system.hpp"
#include "machine/machine.hpp"
#include "machine/process.hpp"

namespace kelmor::machine {
namespace {

class SystemKey final : public OpenKey {
  public:
    explicit SystemKey(RegistryKey key) : key_(std::move(key)) {}
    std::optional<RegistryValue> read(std::string_view name) const override {
        return key_.read(name);
    }

  private:
    RegistryKey key_;
};

class SystemMachine final : public Machine {
  public:
    std::unique_ptr<OpenKey> open_key(Hive hive, std::string_view subkey,
                                      RegistryView view) override {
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

    Clock::time_point now() override { return Clock::now(); }

    asio::awaitable<void> sleep_for(Clock::duration duration) override {
        asio::steady_timer pause(co_await asio::this_coro::executor, duration);
        co_await pause.async_wait(asio::use_awaitable);
    }
};

}  // namespace

Machine& system_machine() {
    static SystemMachine machine;
    return machine;
}

}  // namespace kelmor::machine
