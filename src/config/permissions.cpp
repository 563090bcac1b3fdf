/*
 * Lists the framework permissions that the application knows, each with an identifier, a readable
 * description and the framework command names it grants.
 */
#include "config/permissions.hpp"

namespace kelmor::config {

std::vector<Permission> framework_permission_catalogue() {
    // The event entries use the shared command constants, so they stay equal to the names the
    // framework dispatches.
    return {
        {"core:event:allow-listen", "Subscribe to an event", {EVENT_LISTEN_COMMAND}},
        {"core:event:allow-unlisten", "End an event subscription", {EVENT_UNLISTEN_COMMAND}},
        {"core:window:allow-close", "Close the window", {"framework:window|close"}},
        {"core:window:allow-minimize", "Minimise the window", {"framework:window|minimize"}},
        {"core:window:allow-maximize", "Maximise the window", {"framework:window|maximize"}},
        {"core:window:allow-set-title", "Change the window title", {"framework:window|set_title"}},
        {"updater:allow-check", "Ask the self-updater for an update", {"framework:updater|check"}},
        {"updater:allow-download-and-install",
         "Let the self-updater download and install an update",
         {"framework:updater|download_and_install"}},
    };
}

}  // namespace kelmor::config
