// The Builder's setters, shared by the platforms' applications; construction, handle() and run()
// belong to each platform.
#include <utility>

#include "framework/application.hpp"
#include "framework/builder_state.hpp"

namespace kelmor::framework {

Builder& Builder::single_instance(SecondInstanceCallback on_second_instance) {
    BuilderState& setup = state();
    setup.single_instance = true;
    setup.on_second_instance = std::move(on_second_instance);
    return *this;
}

Builder& Builder::plugin(std::string name, PluginSetup setup) {
    state().plugins.emplace_back(std::move(name), std::move(setup));
    return *this;
}

Builder& Builder::manage(std::shared_ptr<void> managed) {
    state().managed.push_back(std::move(managed));
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    state().handler = std::move(handler);
    return *this;
}

}  // namespace kelmor::framework
