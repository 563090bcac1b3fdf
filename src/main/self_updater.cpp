#include "main/self_updater.hpp"

#include "framework/updater/registration.hpp"
#include "self_update/registration.hpp"

namespace kelmor::program {

void register_self_updater(framework::Builder& builder,
                           const std::shared_ptr<const config::AppContext>& context) {
    builder.plugin("updater", [&context](framework::AppHandle& app) {
        // Without a registration the updater cannot be built, and launcher_update says so.
        auto registration = self_update::launcher_updater_registration(
            context->config.plugins, context->package_info.version);
        if (registration) {
            framework::updater::register_updater(app, std::move(*registration));
        }
    });
}

}  // namespace kelmor::program
