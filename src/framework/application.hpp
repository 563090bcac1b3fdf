#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/access.hpp"
#include "framework/app_handle.hpp"
#include "framework/command.hpp"
#include "framework/window_settings.hpp"

// The desktop application: one GTK window per WindowSettings with a WebKit view, the page served
// from the private origin, the host bridge, events and the single-instance facility. Declared here
// without GTK types; implemented by kelmor_framework_gtk.
namespace kelmor::framework {

struct RgbaImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, rows top to bottom, R G B A
};

// One answer of the asset server for a request of the web view.
struct AssetResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // includes Content-Type
    std::string body;
};

// Answers one request for the private origin. `path` is the request's URL text after
// PRIVATE_ORIGIN, query and fragment included ("/launcher.js?v=1"); may run on any thread.
using AssetHandler = std::function<AssetResponse(std::string_view path)>;

// Everything the framework runs the application from.
struct AppDescription {
    std::string product_name;
    std::string identifier;  // reverse-domain; names the single-instance objects
    std::vector<WindowSettings> windows;
    AssetHandler assets;
    std::vector<AllowedCommand> access_rules;
    std::vector<std::string> scripts;  // injected at document start, top frame, in this order
    std::optional<RgbaImage> icon;
};

// Called in the first instance, on the main thread, for each later start: its arguments (program
// name first) and its working folder.
using SecondInstanceCallback =
    std::function<void(AppHandle& app, std::vector<std::string> args, std::string cwd)>;

// A facility set up when the application is built, after the single-instance check.
using PluginSetup = std::function<void(AppHandle& app)>;

struct RunOptions {
    // This start's command line, program path first (see command_line() in framework/text.hpp);
    // a second start hands it to the running instance.
    std::vector<std::string> command_line;
    // Let a WebDriver session drive the window. Honoured only in builds that allow automation.
    bool automation = false;
};

struct BuilderState;

class Builder {
  public:
    Builder();
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    Builder& single_instance(SecondInstanceCallback on_second_instance);
    Builder& plugin(std::string name, PluginSetup setup);
    // Kept alive until the runtime has stopped, so tasks never outlive it.
    Builder& manage(std::shared_ptr<void> state);
    Builder& invoke_handler(CommandHandler handler);

    // The application handle; valid from construction. Its windows exist once run() has built them.
    AppHandle& handle();

    // Builds the application and runs the window event loop on this thread until the last window
    // closes. Returns the exit status (0, also for a second start that handed over), or the cause
    // when the application could not be built.
    std::expected<int, std::string> run(AppDescription description, RunOptions options = {});

  private:
    struct Impl;
    // What the setters fill in; each platform's Impl is one.
    BuilderState& state();
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelmor::framework
