#pragma once
// The application on Windows: one Win32 window per WindowSettings with a WebView2 in it.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/builder_state.hpp"
#include "framework/win32/loader.hpp"
#include "framework/win32/web_view.hpp"
#include "framework/win32/window.hpp"

namespace kelmor::framework::win32 {

class Application final : public PlatformApplication {
  public:
    // `factory` creates the web view environment: the program's loader, or a test's own.
    explicit Application(EnvironmentFactory factory);
    ~Application() override;

    WindowHandle* get_window(std::string_view label) override;
    bool emit(std::string_view event, std::string payload_json) override;
    std::expected<int, std::string> run(const RunOptions& options) override;

    // run() in two halves, for tests that drive the windows themselves: everything up to the
    // event loop (false when this start handed over to the running instance), then the loop.
    std::expected<bool, std::string> start(const RunOptions& options);
    std::expected<int, std::string> loop();

    std::shared_ptr<WebView> web_view(std::string_view label) const;

  private:
    struct Window {
        std::unique_ptr<NativeWindow> native;
        std::shared_ptr<WebView> view;
    };
    std::expected<ComRef<ICoreWebView2Environment>, std::string> create_environment();
    void window_destroyed(NativeWindow* window);
    void stop(std::string failure);

    EnvironmentFactory factory_;
    std::unique_ptr<SingleInstance> instance_;
    bool com_ready_ = false;
    std::unique_ptr<WebViewHost> host_;
    std::vector<Window> windows_;
    std::optional<std::string> failure_;
};

}  // namespace kelmor::framework::win32
