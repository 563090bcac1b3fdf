// The Builder on top of the platform's application: the setters and the steps that every platform
// takes alike; what differs (windows, event loop, the order of the platform's own steps) is in the
// platform's PlatformApplication::run().
#include <utility>

#include "framework/application.hpp"
#include "framework/builder_state.hpp"

namespace kelmor::framework {

// Impl owns the platform's application, which is at once the BuilderState the setters fill and the
// AppHandle that handle() returns, so the handle is valid before run().
struct Builder::Impl {
    std::unique_ptr<PlatformApplication> app = make_platform_application();
};

Builder::Builder() : impl_(std::make_unique<Impl>()) {}
Builder::~Builder() = default;

BuilderState& Builder::state() {
    return *impl_->app;
}

AppHandle& Builder::handle() {
    return *impl_->app;
}

// The description is stored only now, just before the platform's run, which reads its identifier,
// windows, assets and rules.
std::expected<int, std::string> Builder::run(AppDescription description, RunOptions options) {
    impl_->app->description = std::move(description);
    return impl_->app->run(options);
}

// A later call replaces the earlier callback.
Builder& Builder::single_instance(SecondInstanceCallback on_second_instance) {
    BuilderState& setup = state();
    setup.single_instance = true;
    setup.on_second_instance = std::move(on_second_instance);
    return *this;
}

// Plugins are set up in the order they were added.
Builder& Builder::plugin(std::string name, PluginSetup setup) {
    state().plugins.emplace_back(std::move(name), std::move(setup));
    return *this;
}

// Managed states outlive runtime_pool, because BuilderState declares them first and members are
// destroyed in reverse order.
Builder& Builder::manage(std::shared_ptr<void> managed) {
    state().managed.push_back(std::move(managed));
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    state().handler = std::move(handler);
    return *this;
}

std::optional<std::unique_ptr<SingleInstance>> PlatformApplication::start_single_instance(
    const RunOptions& options) {
    // Not asked for: an engaged optional holding null, which the caller tells apart from nullopt
    // (handed over).
    if (!single_instance) {
        return std::unique_ptr<SingleInstance>();
    }
    // The callback runs in the first instance for each later start; without on_second_instance the
    // handover is dropped.
    std::unique_ptr<SingleInstance> instance = SingleInstance::start(
        description.identifier, options.command_line, [this](Handover handover) {
            if (on_second_instance) {
                on_second_instance(*this, std::move(handover.args), std::move(handover.cwd));
            }
        });
    if (!instance) {
        return std::nullopt;
    }
    return instance;
}

void PlatformApplication::set_up_plugins() {
    for (auto& [name, setup] : plugins) {
        // An empty setup is skipped rather than called.
        if (setup) {
            setup(*this);
        }
    }
}

}  // namespace kelmor::framework
