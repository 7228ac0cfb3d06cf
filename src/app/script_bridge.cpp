#include "app/script_bridge.hpp"

#include <string>

#include "app/gobject_ref.hpp"
#include "app/webkit_refs.hpp"
#include "app/page_origin.hpp"
#include "app/script_reply.hpp"
#include "bridge/bridge_message.hpp"
#include "bridge/bridge_scripts.hpp"

namespace vesk::app {

namespace {

// A reply travelling from the worker thread back to the main loop.
struct PendingReply {
    ScriptReplyRef reply;
    GObjectRef<JSCContext> context;
    std::string text;
};

gboolean deliver(gpointer data) {
    std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
    return_text(pending->reply.get(), pending->context.get(), pending->text);
    return G_SOURCE_REMOVE;
}

}  // namespace

ScriptBridge::ScriptBridge(WebKitWebView* view, WebKitUserContentManager* content, CommandQueue& queue)
    // Held so the handler can be taken off even after the window (and with it
    // the view's last reference to the manager) has gone.
    : view_(view), content_(GObjectRef<WebKitUserContentManager>::ref(content)), queue_(queue) {
    const std::string source(bridge_script_webkit());
    const gchar* allow[] = {"vesk://app/*", nullptr};
    const auto script = UserScriptRef::adopt(webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
    webkit_user_content_manager_add_script(content_.get(), script.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), "vesk", nullptr);
    handler_ = g_signal_connect(content_.get(), "script-message-with-reply-received::vesk", G_CALLBACK(on_message), this);
}

ScriptBridge::~ScriptBridge() {
    g_signal_handler_disconnect(content_.get(), handler_);
    webkit_user_content_manager_unregister_script_message_handler(content_.get(), "vesk");
}

gboolean ScriptBridge::on_message(WebKitUserContentManager* /*manager*/, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer self_ptr) {
    auto* self = static_cast<ScriptBridge*>(self_ptr);
    JSCContext* context = jsc_value_get_context(message);

    // Only the embedded page may reach host commands; navigation is locked to
    // it as well, this is the second fence.
    const gchar* uri = webkit_web_view_get_uri(self->view_);
    if (uri == nullptr || !is_page_uri(uri)) {
        return_text(reply, context, bridge_reply(fail("host commands answer only the embedded page")));
        return TRUE;
    }
    if (!jsc_value_is_string(message)) {
        return_text(reply, context, bridge_reply(fail("bridge request is not text")));
        return TRUE;
    }
    GCharPtr text(jsc_value_to_string(message));
    auto request = parse_bridge_request(text.get());
    if (!request) {
        return_text(reply, context, bridge_reply(fail(request.error())));
        return TRUE;
    }

    // Shared: the reply callback is copyable, and runs once.
    auto held = std::make_shared<std::pair<ScriptReplyRef, GObjectRef<JSCContext>>>(
        ScriptReplyRef::ref(reply), GObjectRef<JSCContext>::ref(context));
    self->queue_.submit(std::move(request->name), std::move(request->args),
                        [held](CmdResult result) {
                            auto* pending = new PendingReply{std::move(held->first), std::move(held->second),
                                                             bridge_reply(result)};
                            g_main_context_invoke(nullptr, deliver, pending);
                        });
    return TRUE;
}

}  // namespace vesk::app
