/*
 * Creates the shared launcher state and installs a command handler that passes each call, with
 * that state and the app handle, to dispatch_command.
 */
#include "main/launcher_state.hpp"

#include <utility>

#include "kelmor/build_config.hpp"
#include "launcher/dispatch.hpp"
#include "launcher/product_args.hpp"
#include "launcher/state.hpp"
#include "self_update/launcher_update.hpp"
#include "windows/machine.hpp"

namespace kelmor {

void manage_launcher(framework::Builder& builder, std::shared_ptr<HttpClient> client,
                     const std::vector<std::string>& args) {
    auto launcher = std::make_shared<Launcher>(std::move(client), product_from_args(args),
                                               windows::system_machine(),
                                               std::string(build_config::update_server_url));
    launcher->launcher_update = launcher_update_command;
    builder.manage(launcher);
    builder.invoke_handler(
        [state = launcher.get(), &app = builder.handle()](framework::CommandCall& call) {
            return dispatch_command(call, *state, app);
        });
}

}  // namespace kelmor
