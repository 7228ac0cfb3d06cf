#include "app/passkey_channel.hpp"

#include <string>
#include <system_error>
#include <utility>

#include "app/gobject_ref.hpp"
#include "app/webkit_refs.hpp"
#include "app/page_origin.hpp"
#include "app/script_reply.hpp"
#include "app/webauthn_script.hpp"

namespace vesk::app {

namespace {

// A reply travelling from the worker thread back to the main loop.
struct PendingReply {
    std::shared_ptr<void> anchor;     // keeps the channel's anchor readable
    ScriptReplyRef reply;
    GObjectRef<JSCContext> context;
    std::string text;
};

webauthn::DomError busy() {
    return {"InvalidStateError", "a passkey request is already waiting for your security key"};
}

}  // namespace

PasskeyChannel::PasskeyChannel(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* content,
                               webauthn::DeviceSource& devices)
    // Held so the handlers can be disconnected even after the window has gone.
    : window_(window), view_(GObjectRef<WebKitWebView>::ref(view)),
      content_(GObjectRef<WebKitUserContentManager>::ref(content)), devices_(devices),
      anchor_(std::make_shared<Anchor>(Anchor{this})) {
    const std::string source(credentials_script());
    const gchar* allow[] = {"vesk://app/*", nullptr};
    const auto script = UserScriptRef::adopt(webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
    webkit_user_content_manager_add_script(content_.get(), script.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), kPasskeyHandler, nullptr);
    message_handler_ = g_signal_connect(content_.get(), "script-message-with-reply-received::veskWebauthn",
                                        G_CALLBACK(on_message), this);
    load_handler_ = g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
}

PasskeyChannel::~PasskeyChannel() {
    cancel_running();
    if (worker_.joinable()) worker_.join();
    running_.reset();
    anchor_->owner = nullptr;
    // A destroyed view has already dropped its handlers.
    if (g_signal_handler_is_connected(content_.get(), message_handler_)) {
        g_signal_handler_disconnect(content_.get(), message_handler_);
    }
    if (g_signal_handler_is_connected(view_.get(), load_handler_)) g_signal_handler_disconnect(view_.get(), load_handler_);
    webkit_user_content_manager_unregister_script_message_handler(content_.get(), kPasskeyHandler);
}

void PasskeyChannel::cancel_running() {
    if (!running_) return;
    running_->cancel.cancelled.store(true);
    running_->pin->abort();
}

void PasskeyChannel::on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer self) {
    // A new document cannot receive the old one's answer.
    if (event == WEBKIT_LOAD_STARTED) static_cast<PasskeyChannel*>(self)->cancel_running();
}

gboolean PasskeyChannel::on_message(WebKitUserContentManager* /*manager*/, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self_ptr) {
    auto* self = static_cast<PasskeyChannel*>(self_ptr);
    JSCContext* context = jsc_value_get_context(message);
    auto refuse = [&](const webauthn::DomError& error) {
        return_text(reply, context, passkey_refusal(error));
        return TRUE;
    };

    // The origin is the web view's own document, never what the page says it is.
    const gchar* uri = self->view_ ? webkit_web_view_get_uri(self->view_.get()) : nullptr;
    const auto origin = uri != nullptr && is_page_uri(uri) ? origin_of_uri(uri) : std::nullopt;
    if (!origin) return refuse({"SecurityError", "passkeys answer only the embedded page"});
    if (!jsc_value_is_string(message)) return refuse({"NotSupportedError", "the request is not text"});

    GCharPtr text(jsc_value_to_string(message));
    auto parsed = parse_passkey_message(text.get(), *origin);
    if (auto* error = std::get_if<webauthn::DomError>(&parsed)) return refuse(*error);
    PasskeyMessage& request = std::get<PasskeyMessage>(parsed);

    if (std::holds_alternative<CancelMessage>(request)) {
        self->cancel_running();
        return_text(reply, context, passkey_reply(true));
        return TRUE;
    }
    if (std::holds_alternative<AvailableMessage>(request)) {
        // Listing attached keys is quick and touches no key, so it runs here.
        return_text(reply, context, passkey_reply(!self->devices_.paths().empty()));
        return TRUE;
    }
    if (self->running_) return refuse(busy());
    if (!self->start(std::move(request), reply, context)) {
        return refuse({"UnknownError", "the passkey request could not be started"});
    }
    return TRUE;
}

bool PasskeyChannel::start(PasskeyMessage request, WebKitScriptMessageReply* reply, JSCContext* context) {
    if (worker_.joinable()) worker_.join();  // the previous worker has already delivered
    running_ = std::make_unique<Exchange>();
    running_->pin = std::make_shared<PinDialog>(window_);

    auto* pending = new PendingReply{anchor_, ScriptReplyRef::ref(reply), GObjectRef<JSCContext>::ref(context), {}};
    Exchange& exchange = *running_;
    webauthn::DeviceSource& devices = devices_;
    // The worker touches only the exchange and the device source, both of
    // which outlive it: the channel joins the worker before letting go of either.
    // A worker that cannot start (no threads left) is a refusal, never an
    // exception out of the GLib callback.
    try {
        worker_ = std::thread([request = std::move(request), pending, &exchange, &devices]() {
            if (const auto* create = std::get_if<webauthn::CreateRequest>(&request)) {
                auto made = webauthn::make_credential(*create, devices, *exchange.pin, exchange.cancel);
                pending->text = std::holds_alternative<webauthn::CreateResult>(made)
                                    ? passkey_reply(std::get<webauthn::CreateResult>(made))
                                    : passkey_refusal(std::get<webauthn::DomError>(made));
            } else if (const auto* get = std::get_if<webauthn::GetRequest>(&request)) {
                auto got = webauthn::get_assertion(*get, devices, *exchange.pin, exchange.cancel);
                pending->text = std::holds_alternative<webauthn::GetResult>(got)
                                    ? passkey_reply(std::get<webauthn::GetResult>(got))
                                    : passkey_refusal(std::get<webauthn::DomError>(got));
            }
            // Queued, never run on this thread even when the main loop is idle.
            g_idle_add_full(G_PRIORITY_DEFAULT, &PasskeyChannel::deliver, pending, nullptr);
        });
    } catch (const std::system_error&) {
        delete pending;  // and the references it held
        running_.reset();
        return false;
    }
    return true;
}

gboolean PasskeyChannel::deliver(gpointer data) {
    std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
    return_text(pending->reply.get(), pending->context.get(), pending->text);
    auto* anchor = static_cast<Anchor*>(pending->anchor.get());
    if (anchor->owner != nullptr) anchor->owner->finish();
    return G_SOURCE_REMOVE;
}

void PasskeyChannel::finish() {
    if (worker_.joinable()) worker_.join();
    running_.reset();
}

}  // namespace vesk::app
