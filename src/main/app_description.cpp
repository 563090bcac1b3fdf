/*
 * Fills the framework's application description from the shared context. The global scripts go in
 * only when the configuration enables the global API.
 */
#include "main/app_description.hpp"

#include "config/asset_server.hpp"

namespace kelmor::program {

framework::AppDescription app_description(std::shared_ptr<const config::AppContext> context) {
    framework::AppDescription description;
    description.product_name = context->config.product_name;
    description.identifier = context->config.identifier;
    description.windows = context->config.windows;
    description.access_rules = context->access.allowed;
    if (context->config.with_global_api)
        description.scripts = context->global_scripts;
    description.icon = context->default_window_icon;
    // The lambda holds its own copy of the shared_ptr, so the context lives as long as the asset
    // callback.
    description.assets = [context](std::string_view path) {
        return config::serve_asset(context->assets, context->config.csp, path);
    };
    return description;
}

}  // namespace kelmor::program
