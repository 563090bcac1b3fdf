#pragma once
// What a Builder collects before run(), the same on every platform, and the platform's application
// that a Builder drives (gtk/application.cpp, win32/application.cpp).
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/application.hpp"
#include "framework/runtime.hpp"
#include "framework/single_instance.hpp"

namespace kelmor::framework {

struct BuilderState {
    // Declared first, so destroyed after the runtime has stopped.
    std::vector<std::shared_ptr<void>> managed;
    Runtime runtime_pool;

    CommandHandler handler;
    SecondInstanceCallback on_second_instance;
    bool single_instance = false;
    std::vector<std::pair<std::string, PluginSetup>> plugins;

    AppDescription description;
};

// The application handle that commands and plugins see, with the state the setters fill in.
class PlatformApplication : public AppHandle, public EventSink, public BuilderState {
  public:
    EventSink& events() override { return *this; }
    Runtime& runtime() override { return runtime_pool; }

    // Starts the application described in `description` in the platform's order and runs it until
    // the last window closes (see Builder::run()).
    virtual std::expected<int, std::string> run(const RunOptions& options) = 0;

  protected:
    // The single-instance facility, when asked for: nullopt when this start has handed its command
    // line over to the running instance (the start then ends with status 0), else the facility
    // (null when not asked for).
    std::optional<std::unique_ptr<SingleInstance>> start_single_instance(const RunOptions& options);
    void set_up_plugins();
};

// This platform's application (defined by the platform's application.cpp).
std::unique_ptr<PlatformApplication> make_platform_application();

}  // namespace kelmor::framework
