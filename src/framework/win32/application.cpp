/*
 * Runs the Windows application: run() calls start(), then loop(). start() may hand over to a
 * running instance; otherwise it sets up plugins, attaches the main thread and joins a
 * single-threaded COM apartment. It then waits for the WebView2 environment, and creates and shows
 * one native window with a WebView for each WindowSettings marked create. loop() pumps messages
 * until PostQuitMessage, which comes when the last window is destroyed or when stop() records a
 * host failure. emit() posts event scripts through MainThread to the live windows' views.
 */
#include "framework/win32/application.hpp"

#include <algorithm>

#include "framework/win32/environment_options.hpp"
#include "framework/win32/main_thread.hpp"

namespace kelmor::framework {
namespace win32 {

Application::Application(EnvironmentFactory factory) : factory_(std::move(factory)) {}

// Windows and views go first, then the host they were built on. COM is uninitialised only when
// this object's CoInitializeEx succeeded, which keeps the calls balanced.
Application::~Application() {
    windows_.clear();
    host_.reset();
    MainThread::detach();
    if (com_ready_)
        CoUninitialize();
}

// Linear search by label; nullptr once a window with that label has been destroyed and erased.
WindowHandle* Application::get_window(std::string_view label) {
    const auto it = std::ranges::find_if(
        windows_, [&](const Window& window) { return window.native->label() == label; });
    return it == windows_.end() ? nullptr : it->native.get();
}

std::shared_ptr<WebView> Application::web_view(std::string_view label) const {
    const auto it = std::ranges::find_if(
        windows_, [&](const Window& window) { return window.native->label() == label; });
    return it == windows_.end() ? nullptr : it->view;
}

// Delivery runs later on the main thread, to the windows that exist then, so a window closed in
// between gets nothing.
bool Application::emit(std::string_view event, std::string payload_json) {
    auto script = event_script(event, payload_json);
    if (!script)
        return false;
    MainThread::post([this, event = std::string(event), script = std::move(*script)] {
        for (const Window& window : windows_)
            window.view->deliver_event(event, script);
    });
    return true;
}

// At least one window must have create set; the first such window's browser_extensions_enabled
// decides the options for the whole environment.
std::expected<ComRef<ICoreWebView2Environment>, std::string> Application::create_environment() {
    const auto created_window = std::ranges::find_if(
        description.windows, [](const WindowSettings& settings) { return settings.create; });
    if (created_window == description.windows.end())
        return std::unexpected("no window to show");
    const auto folder = user_data_folder(description.identifier);
    if (!folder)
        return std::unexpected(folder.error());

    std::optional<HRESULT> outcome;
    ComRef<ICoreWebView2Environment> environment;
    auto done = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [&](HRESULT result, ICoreWebView2Environment* made) {
            // A success without an environment becomes E_POINTER. Setting outcome ends the wait
            // loop below.
            outcome = FAILED(result) ? result : made ? S_OK : E_POINTER;
            environment = ComRef<ICoreWebView2Environment>::share(made);
            return S_OK;
        });
    const auto options = make_environment_options(created_window->browser_extensions_enabled);
    if (auto started = factory_(*folder, options.get(), done.get()); !started)
        return std::unexpected(started.error());
    // The result arrives through this thread's messages; no window exists yet to take any other.
    MSG message;
    // GetMessageW gives 0 on WM_QUIT and -1 on error; either ends the wait with outcome unset.
    while (!outcome && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // A failure, or a wait that ended before the callback, is reported with its code, or with
    // E_ABORT when none arrived.
    if (!outcome || FAILED(*outcome))
        return std::unexpected(runtime_missing(outcome.value_or(E_ABORT)));
    return environment;
}

std::expected<bool, std::string> Application::start(const RunOptions& options) {
    // nullopt: the running instance took this start, so no window is made.
    std::optional<std::unique_ptr<SingleInstance>> started = start_single_instance(options);
    if (!started)
        return false;  // handed over to the running instance
    instance_ = std::move(*started);
    set_up_plugins();

    MainThread::attach();
    NativeWindow::use_per_monitor_dpi();
    // WebView2 lives in a single-threaded apartment on the window's thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    com_ready_ = SUCCEEDED(com);
    // RPC_E_CHANGED_MODE means the thread already has another apartment. Start goes on, but
    // com_ready_ stays false, so the destructor does not uninitialise COM.
    if (FAILED(com) && com != RPC_E_CHANGED_MODE)
        return std::unexpected("cannot initialise COM on the window's thread");

    auto environment = create_environment();
    if (!environment)
        return std::unexpected(environment.error());
    // A host failure calls stop(), which ends the loop.
    host_ = std::make_unique<WebViewHost>(
        WebViewHost{description, handler, runtime_pool, std::move(*environment),
                    [this](std::string failure) { stop(std::move(failure)); }});

    for (const WindowSettings& settings : description.windows) {
        if (!settings.create)
            continue;
        // A shared slot, because the window's resize and focus events are wired before the WebView
        // exists, and the WebView needs the window's handle. Events that arrive while the slot is
        // empty are dropped.
        auto view = std::make_shared<std::shared_ptr<WebView>>();
        WindowEvents events;
        events.resized = [view](const RECT& client) {
            if (*view)
                (*view)->resize(client);
        };
        events.focused = [view] {
            if (*view)
                (*view)->focus();
        };
        auto native = NativeWindow::create(settings, description.icon, std::move(events));
        if (!native)
            return std::unexpected(native.error());
        NativeWindow* const handle = native->get();
        *view = std::make_shared<WebView>(*host_, settings, handle->handle());
        windows_.push_back({std::move(*native), *view});
    }
    // Closing a window ends it; closing the last ends the loop.
    for (Window& window : windows_) {
        // The erase is posted, not done inside the callback, so the NativeWindow is not freed
        // while its own destroy notification runs.
        window.native->on_destroyed([this, native = window.native.get()] {
            MainThread::post([this, native] { window_destroyed(native); });
        });
        window.view->start();
        window.native->show_as_configured();
    }
    return true;
}

// Matched by pointer; erasing the last window quits the loop normally.
void Application::window_destroyed(NativeWindow* native) {
    std::erase_if(windows_, [&](const Window& window) { return window.native.get() == native; });
    if (windows_.empty())
        PostQuitMessage(0);
}

// Only the first failure is kept; later ones are ignored.
void Application::stop(std::string failure) {
    if (failure_)
        return;
    failure_ = std::move(failure);
    PostQuitMessage(0);
}

// A normal quit returns 0 whatever exit code WM_QUIT carried.
std::expected<int, std::string> Application::loop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (failure_)
        return std::unexpected(*failure_);
    return 0;
}

std::expected<int, std::string> Application::run(const RunOptions& options) {
    const auto started = start(options);
    if (!started)
        return std::unexpected(started.error());
    if (!*started)
        return 0;
    return loop();
}

}  // namespace win32

std::unique_ptr<PlatformApplication> make_platform_application() {
    return std::make_unique<win32::Application>(win32::create_environment_with_loader);
}

}  // namespace kelmor::framework
