// The application on Windows: the runtime, the managed state, the single-instance facility and the
// plugins are set up as on Linux; the window, which needs the WebView2 host, is not built here, so
// run() reports that instead of opening it.
#include <memory>
#include <string>

#include "framework/builder_state.hpp"

namespace kelmor::framework {
namespace {

// Events go to the web views; with no window there is none to take them.
class Application final : public PlatformApplication {
  public:
    WindowHandle* get_window(std::string_view) override { return nullptr; }
    bool emit(std::string_view, std::string) override { return false; }

    std::expected<int, std::string> run(const RunOptions& options) override {
        const std::optional<std::unique_ptr<SingleInstance>> instance =
            start_single_instance(options);
        if (!instance) {
            return 0;  // handed over to the running instance
        }
        set_up_plugins();
        for (const WindowSettings& settings : description.windows) {
            if (settings.create) {
                return std::unexpected("cannot create the window \"" + settings.label +
                                       "\": this build has no WebView2 host");
            }
        }
        return std::unexpected("no window to show");
    }
};

}  // namespace

std::unique_ptr<PlatformApplication> make_platform_application() {
    return std::make_unique<Application>();
}

}  // namespace kelmor::framework
