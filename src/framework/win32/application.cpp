// The Builder on Windows: the runtime, the managed state, the single-instance facility and the
// plugins are set up as on Linux; the window, which needs the WebView2 host, is not built here, so
// run() reports that instead of opening it.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/application.hpp"
#include "framework/builder_state.hpp"
#include "framework/single_instance.hpp"

namespace kelmor::framework {
namespace {

// Events go to the web views; with no window there is none to take them.
class Application : public AppHandle, public EventSink, public BuilderState {
  public:
    EventSink& events() override { return *this; }
    Runtime& runtime() override { return runtime_pool; }
    WindowHandle* get_window(std::string_view) override { return nullptr; }
    bool emit(std::string_view, std::string) override { return false; }
};

}  // namespace

struct Builder::Impl final : Application {};

Builder::Builder() : impl_(std::make_unique<Impl>()) {}
Builder::~Builder() = default;

BuilderState& Builder::state() {
    return *impl_;
}

AppHandle& Builder::handle() {
    return *impl_;
}

std::expected<int, std::string> Builder::run(AppDescription description, RunOptions options) {
    Application& app = *impl_;
    app.description = std::move(description);

    std::unique_ptr<SingleInstance> instance;
    if (app.single_instance) {
        instance = SingleInstance::start(
            app.description.identifier, options.command_line, [&app](Handover handover) {
                if (app.on_second_instance)
                    app.on_second_instance(app, std::move(handover.args), std::move(handover.cwd));
            });
        if (!instance)
            return 0;  // handed over to the running instance
    }

    for (auto& [name, setup] : app.plugins)
        if (setup)
            setup(app);

    for (const WindowSettings& settings : app.description.windows)
        if (settings.create)
            return std::unexpected("cannot create the window \"" + settings.label +
                                   "\": this build has no WebView2 host");
    return std::unexpected("no window to show");
}

}  // namespace kelmor::framework
