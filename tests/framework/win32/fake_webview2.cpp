/*
 * Fakes of the WebView2 objects whose methods only record in public fields what the host gave
 * them, while asynchronous completions wait on a Pending queue and run when its window gets the
 * matching WM_APP. FakeEnvironment hands out one FakeController, which hands out one FakeWebView.
 * The view keeps event handlers by token. The test raises events through request_resource and its
 * siblings, each of which builds one argument object per raise and gives it to every handler in
 * ascending token order. The argument objects write the host's answers into a shared Resource or
 * into their answer field, which the raising method then reports.
 */
#include "fake_webview2.hpp"

namespace kelmor::test {

namespace {

// Hands the wide form of the UTF-8 text to co_task_copy and passes on its HRESULT, so every string
// getter below returns whatever that call returns.
HRESULT copy_out(std::string_view text, LPWSTR* out) {
    return framework::win32::co_task_copy(wide(text), out);
}

// Carries the answer built by FakeEnvironment::CreateWebResourceResponse until put_Response copies
// it into the raised request's Resource.
class FakeResponse final
    : public Fake<StubICoreWebView2WebResourceResponse, ICoreWebView2WebResourceResponse> {
  public:
    FakeWebView::Resource answer;
};

// Shares the Resource with the arguments that made it, so Complete marks the record the test holds
// even when the host completes after its handler has returned.
class FakeDeferral final : public Fake<StubICoreWebView2Deferral, ICoreWebView2Deferral> {
  public:
    explicit FakeDeferral(std::shared_ptr<FakeWebView::Resource> resource)
        : resource_(std::move(resource)) {}
    HRESULT STDMETHODCALLTYPE Complete() override {
        resource_->completed = true;
        return S_OK;
    }

  private:
    std::shared_ptr<FakeWebView::Resource> resource_;
};

// Gives back the address passed at raise time; each get_Request call makes a new one.
class FakeRequest final
    : public Fake<StubICoreWebView2WebResourceRequest, ICoreWebView2WebResourceRequest> {
  public:
    explicit FakeRequest(std::string uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }

  private:
    std::string uri_;
};

// One object per WebResourceRequested raise, so all handlers of that raise write into the same
// Resource.
class FakeResourceArgs final : public Fake<StubICoreWebView2WebResourceRequestedEventArgs,
                                           ICoreWebView2WebResourceRequestedEventArgs> {
  public:
    FakeResourceArgs(std::string uri, std::shared_ptr<FakeWebView::Resource> resource)
        : uri_(std::move(uri)), resource_(std::move(resource)) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        *request = new FakeRequest(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        // The response must be a FakeResponse, that is one made by
        // FakeEnvironment::CreateWebResourceResponse, since the cast does not check. A second
        // put_Response overwrites the fields of the first.
        const FakeWebView::Resource& answer = static_cast<FakeResponse*>(response)->answer;
        resource_->status = answer.status;
        resource_->reason = answer.reason;
        resource_->headers = answer.headers;
        resource_->body = answer.body;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
        // Set before the deferral is handed out, so a request no handler deferred shows deferred
        // false; completed stays false until the host calls Complete.
        resource_->deferred = true;
        *deferral = new FakeDeferral(resource_);
        return S_OK;
    }

  private:
    std::string uri_;
    std::shared_ptr<FakeWebView::Resource> resource_;
};

class FakeMessageArgs final : public Fake<StubICoreWebView2WebMessageReceivedEventArgs,
                                          ICoreWebView2WebMessageReceivedEventArgs> {
  public:
    FakeMessageArgs(std::string source, std::string text)
        : source_(std::move(source)), text_(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        return copy_out(source_, source);
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
        return copy_out(text_, text);
    }

  private:
    std::string source_, text_;
};

// Arguments of an event about an address that take one answer back (Cancel, Handled).
template <typename Stub, typename Interface>
class FakeAddressArgs : public Fake<Stub, Interface> {
  public:
    explicit FakeAddressArgs(std::string uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
    // Last value put through put_Cancel or put_Handled; it stays FALSE if no handler sets it,
    // which the raising methods report as not cancelled or not handled.
    BOOL answer = FALSE;

  private:
    std::string uri_;
};

class FakeNavigationArgs final
    : public FakeAddressArgs<StubICoreWebView2NavigationStartingEventArgs,
                             ICoreWebView2NavigationStartingEventArgs> {
  public:
    using FakeAddressArgs::FakeAddressArgs;
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        answer = cancel;
        return S_OK;
    }
};

class FakeNewWindowArgs final : public FakeAddressArgs<StubICoreWebView2NewWindowRequestedEventArgs,
                                                       ICoreWebView2NewWindowRequestedEventArgs> {
  public:
    using FakeAddressArgs::FakeAddressArgs;
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        answer = handled;
        return S_OK;
    }
};

class FakeLoadingArgs final
    : public Fake<StubICoreWebView2ContentLoadingEventArgs, ICoreWebView2ContentLoadingEventArgs> {
};

}  // namespace

HRESULT FakeSettings::put_IsScriptEnabled(BOOL value) {
    script = value;
    return S_OK;
}
HRESULT FakeSettings::put_IsWebMessageEnabled(BOOL value) {
    web_message = value;
    return S_OK;
}
HRESULT FakeSettings::put_IsZoomControlEnabled(BOOL value) {
    zoom = value;
    return S_OK;
}

// Returns the one settings object with an added reference, as a COM getter owes its caller, so the
// test reads what the host set through the same object.
HRESULT FakeWebView::get_Settings(ICoreWebView2Settings** out) {
    *out = settings.get();
    settings->AddRef();
    return S_OK;
}
HRESULT FakeWebView::AddWebResourceRequestedFilter(LPCWSTR uri,
                                                   COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    // Only the ALL context is accepted; any other gets E_INVALIDARG and leaves filters unchanged.
    if (context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)
        return E_INVALIDARG;
    filters.emplace_back(uri);
    return S_OK;
}
HRESULT FakeWebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    scripts.push_back(utf8(script));
    // The runtime answers later, with the script's id.
    using Done = ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
    pending_.push_back(
        [this, done = ComRef<Done>::share(handler), id = std::to_wstring(scripts.size())]() {
            // Counted before the handler runs, so a Navigate issued from inside the handler
            // already sees this script in place.
            ++scripts_in_place;
            done->Invoke(S_OK, id.c_str());
        });
    return S_OK;
}
HRESULT FakeWebView::Navigate(LPCWSTR uri) {
    // Snapshots how many script completions had run, letting a test check that the host waited for
    // them before navigating.
    navigations.push_back({utf8(uri), scripts_in_place});
    return S_OK;
}
HRESULT FakeWebView::PostWebMessageAsJson(LPCWSTR json) {
    posted.push_back(utf8(json));
    return S_OK;
}
// The completion handler is never invoked; only the script text is recorded.
HRESULT FakeWebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler*) {
    executed.push_back(utf8(script));
    return S_OK;
}

// Runs synchronously. A handler that defers leaves completed false until it calls Complete later,
// and the returned Resource keeps being written through the shared pointer after this returns.
std::shared_ptr<FakeWebView::Resource> FakeWebView::request_resource(std::string_view uri) {
    auto resource = std::make_shared<Resource>();
    const auto args = make_com<FakeResourceArgs>(std::string(uri), resource);
    for (const auto& [token, handler] : WebResourceRequested_)
        handler->Invoke(this, args.get());
    return resource;
}
void FakeWebView::post_message(std::string_view source, std::string_view text) {
    const auto args = make_com<FakeMessageArgs>(std::string(source), std::string(text));
    for (const auto& [token, handler] : WebMessageReceived_)
        handler->Invoke(this, args.get());
}
// With no handler, or none calling put_Cancel, the navigation counts as allowed. With several
// handlers, the last put_Cancel wins.
bool FakeWebView::navigation_cancelled(std::string_view uri) {
    const auto args = make_com<FakeNavigationArgs>(std::string(uri));
    for (const auto& [token, handler] : NavigationStarting_)
        handler->Invoke(this, args.get());
    return args->answer;
}
bool FakeWebView::new_window_handled(std::string_view uri) {
    const auto args = make_com<FakeNewWindowArgs>(std::string(uri));
    for (const auto& [token, handler] : NewWindowRequested_)
        handler->Invoke(this, args.get());
    return args->answer;
}
void FakeWebView::load_document() {
    const auto args = make_com<FakeLoadingArgs>();
    for (const auto& [token, handler] : ContentLoading_)
        handler->Invoke(this, args.get());
}

HRESULT FakeController::get_CoreWebView2(ICoreWebView2** view) {
    *view = view_.get();
    view_->AddRef();
    return S_OK;
}
HRESULT FakeController::put_Bounds(RECT value) {
    bounds = value;
    return S_OK;
}
HRESULT FakeController::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) {
    ++focus_moves;
    return S_OK;
}
HRESULT FakeController::Close() {
    closed = true;
    return S_OK;
}
HRESULT FakeController::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) {
    background = colour;
    return S_OK;
}

// Records the parent at once but delivers the controller only from a pending job, so the
// completion runs on a later message. The shared reference keeps the handler alive until then.
HRESULT FakeEnvironment::CreateCoreWebView2Controller(
    HWND window, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    parent = window;
    using Done = ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
    pending.push_back(
        [this, done = ComRef<Done>::share(handler)]() { done->Invoke(S_OK, controller.get()); });
    return S_OK;
}

HRESULT FakeEnvironment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                   LPCWSTR headers,
                                                   ICoreWebView2WebResourceResponse** out) {
    auto* response = new FakeResponse;
    response->answer.status = status;
    // A null reason or null headers become empty strings, so a test cannot tell null from empty.
    response->answer.reason = reason ? reason : L"";
    response->answer.headers = headers ? headers : L"";
    char buffer[4096];
    ULONG got = 0;
    // Reads in 4096-byte chunks until a read fails or yields no bytes, and a null stream leaves
    // the body empty; a 10000-byte body arrives as 4096, 4096 and 1808.
    while (content && SUCCEEDED(content->Read(buffer, sizeof buffer, &got)) && got > 0)
        response->answer.body.append(buffer, got);
    *out = response;
    return S_OK;
}

// Makes a message-only window (HWND_MESSAGE) on the calling thread, whose only job is to receive
// the WM_APP posts of push_back.
Pending::Pending() {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"kelmor-test-web-view";
    RegisterClassExW(&type);
    window_ = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              type.hInstance, nullptr);
    // Stored after creation, so messages sent during CreateWindowExW find no pointer; procedure
    // falls back to DefWindowProcW on that null.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Pending::~Pending() {
    // Jobs still queued are destroyed with the deque and never run.
    DestroyWindow(window_);
}

void Pending::push_back(std::function<void()> job) {
    jobs_.push_back(std::move(job));
    // One post per job, so each WM_APP runs one job in FIFO order, and only when this thread's
    // message loop dispatches it.
    PostMessageW(window_, WM_APP, 0, 0);
}

LRESULT CALLBACK Pending::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Pending*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message != WM_APP || !self || self->jobs_.empty())
        return DefWindowProcW(window, message, wparam, lparam);
    // Taken off the queue before it runs, so a job that pushes another one appends it behind the
    // rest with its own post.
    auto job = std::move(self->jobs_.front());
    self->jobs_.pop_front();
    job();
    return 0;
}

}  // namespace kelmor::test
