/*
 * Keeps one running instance per identifier on Windows. A named mutex created by the first start
 * decides who came first, and that instance registers a hidden window whose procedure takes
 * WM_COPYDATA messages carrying the hand-over. A later start finds the mutex already existing,
 * looks up the window by class and title, lets its process come to the foreground and sends the
 * encoded working folder and arguments with a time-out, then returns null. Messages reach the
 * procedure through window message dispatch rather than a descriptor, so handover_fd,
 * take_handover and set_message_deadline do nothing here.
 */
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/wide.hpp"
#include "framework/single_instance.hpp"

namespace kelmor::framework {
namespace {

void warn(const std::string& text) {
    std::fprintf(stderr, "kelmor single instance: %s\n", text.c_str());
}

std::string current_folder() {
    // Asked first with no buffer to learn the size, which includes the terminating zero.
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0)
        return {};
    std::wstring folder(needed, L'\0');
    const DWORD length = GetCurrentDirectoryW(needed, folder.data());
    // A length at or above the first size means the folder changed between the two calls and no
    // longer fits; the hand-over then carries an empty folder.
    if (length == 0 || length >= needed)
        return {};
    folder.resize(length);
    return base::utf8_from_wide(folder);
}

// Second start: find the first instance's hand-over window and send it this start's command line.
// Every failure is only a warning: the second start ends all the same.
void hand_over(const std::wstring& window_class, const std::wstring& window_title,
               std::span<const std::string> args) {
    HWND window = nullptr;
    for (int attempt = 0; attempt < WINDOW_SEARCH_ATTEMPTS; ++attempt) {
        window = FindWindowW(window_class.c_str(), window_title.c_str());
        if (window)
            break;
        Sleep(DWORD(WINDOW_SEARCH_PAUSE.count()));
    }
    if (!window)
        return warn("no hand-over window of a running instance found");

    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // Lets the first instance bring its own window to the front; skipped when no process id was
    // obtained.
    if (process != 0)
        AllowSetForegroundWindow(process);

    std::string text = encode_handover(current_folder(), args);
    COPYDATASTRUCT data{};
    data.dwData = ULONG_PTR(HANDOVER_TAG);
    data.cbData = DWORD(text.size());
    data.lpData = text.data();
    // SendMessageTimeoutW returns only after the procedure ran or the time-out passed, so text
    // stays alive for the whole copy; zero means time-out or failure.
    if (SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                            UINT(HANDOVER_TIMEOUT.count()), nullptr) == 0) {
        warn("the running instance did not take the hand-over within " +
             std::to_string(HANDOVER_TIMEOUT.count()) + " ms (error " +
             std::to_string(GetLastError()) + ")");
    }
}

}  // namespace

struct SingleInstance::Impl {
    HANDLE mutex = nullptr;
    HWND window = nullptr;
    std::wstring window_class;
    HandoverCallback on_handover;

    // Tears down in the reverse order of start(): window, then class, then mutex, releasing
    // ownership before closing the handle.
    ~Impl() {
        if (window)
            DestroyWindow(window);
        if (!window_class.empty())
            UnregisterClassW(window_class.c_str(), GetModuleHandleW(nullptr));
        if (mutex) {
            ReleaseMutex(mutex);
            CloseHandle(mutex);
        }
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message != WM_COPYDATA)
            return DefWindowProcW(window, message, wparam, lparam);
        // GWLP_USERDATA is set only after CreateWindowExW returns, so a message arriving earlier
        // finds null and is answered without a callback.
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        if (!self || !data)
            return 1;
        // cbData is whatever the sender claims; decode_handover refuses more than
        // MAX_HANDOVER_BYTES before copying anything.
        const std::string_view bytes =
            data->lpData ? std::string_view(static_cast<const char*>(data->lpData), data->cbData)
                         : std::string_view();
        if (auto handover = decode_handover(data->dwData, bytes); handover && self->on_handover)
            self->on_handover(std::move(*handover));
        // Returns 1 for every WM_COPYDATA, whether or not the text decoded.
        return 1;
    }
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SingleInstance::~SingleInstance() = default;

int SingleInstance::handover_fd() const {
    return -1;
}
void SingleInstance::take_handover() {}
void SingleInstance::set_message_deadline(std::chrono::milliseconds) {}

std::unique_ptr<SingleInstance> SingleInstance::start(std::string_view identifier,
                                                      std::span<const std::string> args,
                                                      HandoverCallback on_handover) {
    const SingleInstanceNames names = single_instance_names(identifier);
    const std::wstring mutex_name = base::wide_from_utf8(names.mutex);
    const std::wstring window_class = base::wide_from_utf8(names.window_class);
    const std::wstring window_title = base::wide_from_utf8(names.window_title);

    auto impl = std::make_unique<Impl>();
    impl->on_handover = std::move(on_handover);
    // Created with initial ownership. ERROR_ALREADY_EXISTS means another process created it first;
    // the handle then merely opens that mutex and is closed at once.
    impl->mutex = CreateMutexW(nullptr, TRUE, mutex_name.c_str());
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(impl->mutex);
        impl->mutex = nullptr;
        hand_over(window_class, window_title, args);
        return nullptr;
    }

    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_type{};
    window_type.cbSize = sizeof window_type;
    window_type.lpfnWndProc = Impl::procedure;
    window_type.hInstance = module;
    window_type.lpszClassName = window_class.c_str();
    if (RegisterClassExW(&window_type) == 0) {
        warn("cannot register the hand-over window class (error " + std::to_string(GetLastError()) +
             ")");
        // Without a window class this start still holds the mutex and runs as the first instance,
        // only without receiving hand-overs.
        return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
    }
    // Recorded only after registration succeeded, so the destructor unregisters only a class that
    // exists.
    impl->window_class = window_class;
    // Created as a pop-up so that no caption gives it a minimum size: it stays 0 x 0.
    impl->window =
        CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
                        window_class.c_str(), window_title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                        nullptr, module, nullptr);
    if (!impl->window) {
        warn("cannot create the hand-over window (error " + std::to_string(GetLastError()) + ")");
    } else {
        // Replaces the style directly with WS_POPUP plus WS_VISIBLE, without going through
        // ShowWindow; the window keeps its 0 x 0 size.
        SetWindowLongPtrW(impl->window, GWL_STYLE, LONG_PTR(WS_POPUP | WS_VISIBLE));
        // Links the window to this Impl for procedure; the address stays valid after impl moves
        // into SingleInstance, because only the pointer moves.
        SetWindowLongPtrW(impl->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl.get()));
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
}

}  // namespace kelmor::framework
