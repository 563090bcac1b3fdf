// The launcher's entry point: builds the shared HTTP client, registers the single-instance
// facility and the self-updater, creates the launcher state and the command handler, builds the
// application context on its own thread and hands the main thread to the window's event loop.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "config/app_context.hpp"
#include "framework/application.hpp"
#include "framework/command_line.hpp"
#include "kelmor/build_config.hpp"
#include "launcher/dispatch.hpp"
#include "launcher/product_args.hpp"
#include "launcher/state.hpp"
#include "machine/machine.hpp"
#include "main/app_description.hpp"
#include "main/context_thread.hpp"
#include "main/second_instance.hpp"
#include "main/self_updater.hpp"
#include "network/http_client.hpp"
#include "self_update/launcher_update.hpp"

namespace {

constexpr int START_FAILURE = 101;

// Ends the process without running destructors: the HTTP client's network thread and command
// tasks still under way (an installer being waited for) are not waited for, as when the event
// loop's end ends the process.
[[noreturn]] void end(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

[[noreturn]] void fail(const char* what, const std::string& cause) {
    std::fprintf(stderr, "%s: %s\n", what, cause.c_str());
    end(START_FAILURE);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kelmor;
    const std::vector<std::string> args = framework::command_line(argc, argv);

    auto client = network::HttpClient::create();
    if (!client)
        fail("Launcher HTTP client", client.error());

    // The builder starts the framework's runtime, whose threads may not be granted.
    std::optional<framework::Builder> made;
    try {
        made.emplace();
    } catch (const std::system_error& error) {
        fail("KELMOR Launcher", error.what());
    }
    framework::Builder& builder = *made;
    builder.single_instance(program::on_second_instance);
    std::shared_ptr<const config::AppContext> context;
    program::register_self_updater(builder, context);

    auto launcher = std::make_shared<launcher::Launcher>(
        std::move(*client), launcher::product_from_args(args), machine::system_machine(),
        std::string(build_config::update_server_url));
    launcher->launcher_update = self_update::launcher_update_command;
    builder.manage(launcher);
    builder.invoke_handler(
        [state = launcher.get(), &app = builder.handle()](framework::CommandCall& call) {
            return launcher::dispatch_command(call, *state, app);
        });

    auto built = program::build_context_on_thread(config::AssetTable::embedded());
    if (!built) {
        if (built.error().failure == program::ContextFailure::thread_not_started)
            fail("unable to create thread with 8MiB stack", built.error().cause);
        std::fprintf(stderr, "the generated application context failed during its creation\n");
        end(START_FAILURE);
    }
    context = std::make_shared<const config::AppContext>(std::move(*built));

    framework::RunOptions options;
    options.command_line = args;
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i] == "--automation")
            options.automation = true;
    const auto status = builder.run(program::app_description(context), std::move(options));
    if (!status)
        fail("KELMOR Launcher", status.error());
    end(*status);
}
