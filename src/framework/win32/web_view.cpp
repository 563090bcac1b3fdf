/*
 * Hosts one window's WebView2 control and connects it to the program. start asks the environment
 * for a controller. Its completion sets bounds, colour and settings, installs the event handlers,
 * then adds the bridge and global scripts one at a time before navigating to the start page.
 * Requests to the private origin are deferred, answered by the asset handler on the runtime's
 * worker pool, and completed back on the window's thread through MainThread. Page messages go to
 * the bridge, whose responders tag each answer with the document counter, so a replaced page never
 * receives an answer meant for its predecessor. Callbacks that reach the WebView hold only a weak
 * reference, so one that arrives after it is destroyed does nothing.
 */
#include "framework/win32/web_view.hpp"

#include <shlwapi.h>

#include <asio/post.hpp>
#include <atomic>
#include <cstdio>

#include "framework/bridge_script.hpp"
#include "framework/win32/main_thread.hpp"
#include "framework/win32/wide_text.hpp"

namespace kelmor::framework::win32 {
namespace {

std::string hex(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

// Any other status gets an empty phrase; 403, for example, is sent with "".
const wchar_t* reason_phrase(int status) {
    switch (status) {
        case 200:
            return L"OK";
        case 404:
            return L"Not Found";
        case 500:
            return L"Internal Server Error";
        default:
            return L"";
    }
}

// The start page: a relative url names a path on the private origin.
std::wstring start_uri(std::string_view url) {
    // Every leading slash is stripped, so "/index.html", "//index.html" and "index.html" all
    // become the private origin followed by "/index.html". An empty url gives the origin's root.
    while (url.starts_with('/'))
        url.remove_prefix(1);
    return wide(std::string(PRIVATE_ORIGIN) + "/" + std::string(url));
}

// The answer of one call: back on the window's thread to the document that asked, once.
class MessageResponder final : public Responder {
  public:
    // Captures the document number current when the call arrived, so the answer can later be
    // matched against the document then shown.
    MessageResponder(std::weak_ptr<WebView> view, std::uint64_t document,
                     std::optional<std::uint64_t> id)
        : view_(std::move(view)), document_(document), id_(id) {}
    void resolve(std::string json) override { answer(reply_ok(json, id_)); }
    void reject(std::string json) override { answer(reply_err(json, id_)); }

  private:
    void answer(std::string envelope) {
        // The first of resolve or reject wins, even when they race on different threads; every
        // later call does nothing.
        if (answered_.exchange(true))
            return;
        // The job copies what it needs, so the responder may be gone before the job runs. A window
        // closed in the meantime simply drops the answer.
        MainThread::post([view = view_, document = document_, envelope = std::move(envelope)] {
            if (const auto shown = view.lock())
                shown->post_answer(document, envelope);
        });
    }

    std::weak_ptr<WebView> view_;
    std::uint64_t document_;
    std::optional<std::uint64_t> id_;
    std::atomic<bool> answered_{false};
};

}  // namespace

WebView::WebView(WebViewHost& host, const WindowSettings& settings, HWND window)
    : host_(host), settings_(settings), window_(window) {
    scripts_.push_back(private_bridge_script());
    scripts_.insert(scripts_.end(), host.description.scripts.begin(),
                    host.description.scripts.end());
}

// Handlers are removed first so none fires into this object while it is being torn down.
// registrations_ is only filled once view_ exists. Every request still waiting is then completed
// without a response.
WebView::~WebView() {
    for (const Registration& registration : registrations_)
        (view_.get()->*registration.remove)(registration.token);
    for (auto& [number, request] : pending_)
        request.deferral->Complete();
    if (controller_)
        controller_->Close();
}

// Produces, for example, `the web view of the window "main" cannot be created (0x80004003)`. It
// does nothing when the host installed no failure callback.
void WebView::fail(const std::string& step, HRESULT result) {
    if (host_.failed)
        host_.failed("the web view of the window \"" + settings_.label + "\" " + step + " (" +
                     hex(result) + ")");
}

// A creation that cannot even start is reported here; any later outcome goes through
// controller_created.
void WebView::start() {
    auto created = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [weak = weak_from_this()](HRESULT result, ICoreWebView2Controller* controller) {
            if (const auto self = weak.lock())
                self->controller_created(result, controller);
            return S_OK;
        });
    const HRESULT started = host_.environment->CreateCoreWebView2Controller(window_, created.get());
    if (FAILED(started))
        fail("cannot be created", started);
}

void WebView::controller_created(HRESULT result, ICoreWebView2Controller* controller) {
    // A success that hands back no controller is reported as E_POINTER.
    if (FAILED(result) || !controller)
        return fail("cannot be created", FAILED(result) ? result : E_POINTER);
    controller_ = ComRef<ICoreWebView2Controller>::share(controller);
    if (const HRESULT got = controller_->get_CoreWebView2(view_.put()); FAILED(got) || !view_)
        return fail("cannot be created", FAILED(got) ? got : E_POINTER);

    // The initial bounds fill the client area; later changes arrive through resize.
    RECT bounds{};
    GetClientRect(window_, &bounds);
    controller_->put_Bounds(bounds);
    if (settings_.background_color) {
        // The colour is set only when the controller offers this interface. COREWEBVIEW2_COLOR is
        // ordered alpha, red, green, blue.
        if (const auto coloured = controller_.query<ICoreWebView2Controller2>()) {
            const Rgba& c = *settings_.background_color;
            coloured->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{c.a, c.r, c.g, c.b});
        }
    }
    ComRef<ICoreWebView2Settings> web_settings;
    if (SUCCEEDED(view_->get_Settings(web_settings.put())) && web_settings) {
        web_settings->put_IsScriptEnabled(!settings_.javascript_disabled);
        // Web messages are always on, because the bridge channel depends on them whatever the
        // settings say.
        web_settings->put_IsWebMessageEnabled(TRUE);
        web_settings->put_IsZoomControlEnabled(settings_.zoom_hotkeys_enabled);
    }

    // The private origin is answered by the program; every other address is the web view's.
    const std::wstring filter = wide(std::string(PRIVATE_ORIGIN) + "/*");
    // Only requests to the private origin raise WebResourceRequested; every other address is
    // loaded by the web view itself.
    view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);

    const std::weak_ptr<WebView> weak = weak_from_this();
    subscribe(&ICoreWebView2::add_WebResourceRequested, &ICoreWebView2::remove_WebResourceRequested,
              [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                  if (const auto self = weak.lock())
                      self->on_resource_requested(args);
                  return S_OK;
              });
    subscribe(&ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived,
              [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                  if (const auto self = weak.lock())
                      self->on_message(args);
                  return S_OK;
              });
    // The window shows the private origin and nothing else.
    subscribe(&ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
              [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                  CoTaskText uri;
                  // A navigation whose address cannot be read is cancelled as well.
                  if (FAILED(args->get_Uri(uri.put())) || !is_private_origin_uri(utf8(uri.view())))
                      args->put_Cancel(TRUE);
                  return S_OK;
              });
    // No page opens a window of its own: handled without a new web view, the opener gets none.
    subscribe(&ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
              [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                  args->put_Handled(TRUE);
                  return S_OK;
              });
    // A new document has its own listeners, and answers to the old one's calls are dropped.
    subscribe(&ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
              [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                  if (const auto self = weak.lock()) {
                      // Bumping document_ makes post_answer drop answers to calls from the old
                      // document. Clearing subscriptions_ makes deliver_event skip events until
                      // the new page subscribes again.
                      ++self->document_;
                      self->subscriptions_.clear();
                  }
                  return S_OK;
              });

    // Starts the script chain; navigation happens only at its end.
    add_scripts(0);
}

template <typename Handler, typename Function>
void WebView::subscribe(HRESULT (STDMETHODCALLTYPE ICoreWebView2::*add)(Handler*,
                                                                        EventRegistrationToken*),
                        HRESULT (STDMETHODCALLTYPE ICoreWebView2::*remove)(EventRegistrationToken),
                        Function function) {
    EventRegistrationToken token{};
    // A failed add records nothing, so the destructor removes only the handlers that were actually
    // added.
    if (SUCCEEDED((view_.get()->*add)(make_handler<Handler>(std::move(function)).get(), &token)))
        registrations_.push_back({token, remove});
}

// One script after the other, each once the previous one is in place, and the start page last, so
// that the first document already runs them all, in order.
void WebView::add_scripts(std::size_t next) {
    // scripts_ always holds at least the bridge script. With the bridge and two global scripts,
    // for example, indexes 0, 1 and 2 are added, and the call with index 3 navigates.
    if (next == scripts_.size()) {
        const HRESULT navigated = view_->Navigate(start_uri(settings_.url).c_str());
        if (FAILED(navigated))
            fail("cannot load the page", navigated);
        return;
    }
    const std::wstring script = wide(scripts_[next]);
    const HRESULT added = view_->AddScriptToExecuteOnDocumentCreated(
        script.c_str(),
        make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            [weak = weak_from_this(), next](HRESULT result, LPCWSTR) {
                if (const auto self = weak.lock()) {
                    if (FAILED(result))
                        self->fail("cannot take the page's scripts", result);
                    else
                        self->add_scripts(next + 1);
                }
                return S_OK;
            })
            .get());
    // A failure, whether here or in the completion handler, ends the chain, so the page is never
    // loaded.
    if (FAILED(added))
        fail("cannot take the page's scripts", added);
}

void WebView::resize(const RECT& bounds) {
    if (controller_)
        controller_->put_Bounds(bounds);
}

void WebView::focus() {
    if (controller_)
        controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComRef<ICoreWebView2WebResourceRequest> request;
    CoTaskText uri;
    // A request that cannot be read is left alone and gets no response from the program.
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put())))
        return;
    const std::string address = utf8(uri.view());
    if (!is_private_origin_uri(address))
        return;
    ComRef<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put())) || !deferral)
        return;
    // Numbers start at 1 and only grow, so a number never names two requests of one view.
    const std::uint64_t number = next_request_++;
    // The event arguments are kept with the deferral, because the response must be set on them
    // before the deferral is completed.
    pending_[number] = {ComRef<ICoreWebView2WebResourceRequestedEventArgs>::share(args),
                        std::move(deferral)};
    // The asset server decompresses on the runtime; the answer is made on this thread.
    // The job holds its own handler: it may run while the application is being taken down.
    asio::post(host_.runtime.workers(), [weak = weak_from_this(), assets = host_.description.assets,
                                         number, path = address.substr(PRIVATE_ORIGIN.size())] {
        AssetResponse answer =
            assets ? assets(path)
                   : AssetResponse{500, {{"Content-Type", "text/plain"}}, "no assets"};
        // The response is built back on the window's thread, because the pending COM objects stay
        // there.
        MainThread::post([weak, number, answer = std::move(answer)] {
            if (const auto self = weak.lock())
                self->finish_request(number, answer);
        });
    });
}

void WebView::finish_request(std::uint64_t number, const AssetResponse& answer) {
    const auto found = pending_.find(number);
    if (found == pending_.end())
        return;
    const PendingRequest request = std::move(found->second);
    pending_.erase(found);
    // Headers are joined with CRLF and no trailing separator, for example "Content-Type:
    // text/plain\r\nCache-Control: no-cache".
    std::string headers;
    for (const auto& [name, value] : answer.headers) {
        if (!headers.empty())
            headers += "\r\n";
        headers += name + ": " + value;
    }
    const std::wstring header_text = wide(headers);
    // The memory stream takes its own copy of the body bytes, so `answer` may be freed afterwards.
    const ComRef<IStream> body = ComRef<IStream>::adopt(SHCreateMemStream(
        reinterpret_cast<const BYTE*>(answer.body.data()), UINT(answer.body.size())));
    ComRef<ICoreWebView2WebResourceResponse> response;
    // When neither a stream nor a response can be made, the request is still completed, only
    // without a response.
    if (body && SUCCEEDED(host_.environment->CreateWebResourceResponse(
                    body.get(), answer.status, reason_phrase(answer.status), header_text.c_str(),
                    response.put())))
        request.args->put_Response(response.get());
    request.deferral->Complete();
}

void WebView::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    CoTaskText source, text;
    // The web view names the document that sent the message; the page cannot choose it.
    const bool private_origin =
        SUCCEEDED(args->get_Source(source.put())) && is_private_origin_uri(utf8(source.view()));
    std::string message;
    // A message that is not a string reaches the bridge as empty text.
    if (SUCCEEDED(args->TryGetWebMessageAsString(text.put())))
        message = utf8(text.view());
    const BridgeSource from{private_origin, settings_.label, host_.description.access_rules,
                            &host_.handler, &subscriptions_};
    // One responder is made for each call, tagged with the document that is current now.
    receive_page_message(message, from, [&](const PageCall& call) {
        return std::make_shared<MessageResponder>(weak_from_this(), document_, call.id);
    });
}

void WebView::post_answer(std::uint64_t document, const std::string& envelope) {
    // Answers for an earlier document, or for a web view that was never created, are dropped.
    if (document != document_ || !view_)
        return;
    view_->PostWebMessageAsJson(wide(envelope).c_str());
}

void WebView::deliver_event(std::string_view event, const std::string& script) {
    if (!view_ || !subscriptions_.wants(event))
        return;
    // The script's result is ignored.
    view_->ExecuteScript(
        wide(script).c_str(),
        make_handler<ICoreWebView2ExecuteScriptCompletedHandler>([](HRESULT, LPCWSTR) {
            return S_OK;
        }).get());
}

}  // namespace kelmor::framework::win32
