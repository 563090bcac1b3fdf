/*
 * Carries the page's calls over WebKit's script message handler. connect_bridge hooks the
 * handler's reply signal for one window. on_message passes each message, with the window's origin,
 * label, access rules, handler and subscriptions, to receive_page_message. A taken call gets a
 * ReplyResponder that answers at most once, from any thread. The answer is posted to the main
 * thread, where PendingReply turns the envelope into a script value; calls not taken are held
 * unanswered by the window.
 */
#include <atomic>
#include <memory>

#include "framework/bridge_script.hpp"
#include "framework/gtk/app.hpp"
#include "framework/gtk/main_thread.hpp"

namespace kelmor::framework::gtk {
namespace {

// The pending answer of one call: the web view's reply object and the script context its value is
// made in. Released on the main thread, whichever thread lets go of it last.
class PendingReply {
  public:
    // Both objects are referenced, so they outlive the signal handler; the destructor posts the
    // unrefs, so they happen on the main thread even when a worker drops the last owner.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~PendingReply() {
        post_to_main([reply = reply_, context = context_] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // Main thread only.
    void send(const std::string& envelope) {
        JSCValue* value = jsc_value_new_from_json(context_, envelope.c_str());
        // A failed parse, a null value or a pending exception, answers the page with "malformed
        // answer"; the exception is cleared so it does not stay on the context.
        if (value && !jsc_context_get_exception(context_)) {
            webkit_script_message_reply_return_value(reply_, value);
        } else {
            jsc_context_clear_exception(context_);
            webkit_script_message_reply_return_error_message(reply_, "malformed answer");
        }
        if (value)
            g_object_unref(value);
    }

  private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

class ReplyResponder final : public Responder {
  public:
    explicit ReplyResponder(std::shared_ptr<PendingReply> pending) : pending_(std::move(pending)) {}
    void resolve(std::string json) override { answer(reply_ok(json)); }
    void reject(std::string json) override { answer(reply_err(json)); }

  private:
    void answer(std::string envelope) {
        // The first of resolve or reject wins the exchange; any later call returns without
        // answering.
        if (answered_.exchange(true))
            return;
        post_to_main(
            [pending = pending_, envelope = std::move(envelope)] { pending->send(envelope); });
    }

    std::shared_ptr<PendingReply> pending_;
    std::atomic<bool> answered_{false};
};

struct Channel {
    App* app;
    WebWindow* window;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    const auto& channel = *static_cast<Channel*>(data);
    WebWindow& window = *channel.window;
    std::string message;
    // A non-string message leaves the text empty, and it is passed on as such.
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        message = text;
        g_free(text);
    }
    const BridgeSource source{window.shows_private_origin(), window.label(),
                              channel.app->description.access_rules, &channel.app->handler,
                              &window.subscriptions()};
    // The PendingReply is made only if receive_page_message asks for a responder.
    const bool taken = receive_page_message(message, source, [&](const PageCall&) {
        return std::make_shared<ReplyResponder>(
            std::make_shared<PendingReply>(reply, jsc_value_get_context(value)));
    });
    if (!taken)
        window.hold_unanswered(reply);
    // TRUE tells WebKit that the handler has taken the reply.
    return TRUE;
}

// Frees the Channel when the signal connection is dropped.
void drop_channel(gpointer data, GClosure*) {
    std::unique_ptr<Channel>(static_cast<Channel*>(data));
}

}  // namespace

gulong connect_bridge(App& app, WebWindow& window, WebKitUserContentManager* content) {
    const std::string handler(IPC_HANDLER);
    // The signal is detailed with the handler's name, so only messages to that handler arrive
    // here.
    const std::string signal = "script-message-with-reply-received::" + handler;
    auto channel = std::make_unique<Channel>(Channel{&app, &window});
    const gulong id = g_signal_connect_data(content, signal.c_str(), G_CALLBACK(on_message),
                                            channel.release(), drop_channel, GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(),
                                                                           nullptr);
    return id;
}

}  // namespace kelmor::framework::gtk
