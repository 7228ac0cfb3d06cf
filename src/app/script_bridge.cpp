#include "app/script_bridge.hpp"

#include <string>

#include "app/gobject_ptr.hpp"
#include "app/page_origin.hpp"
#include "app/script_reply.hpp"
#include "bridge/bridge_message.hpp"
#include "bridge/bridge_scripts.hpp"

namespace vesk::app {

namespace {

// A reply travelling from the worker thread back to the main loop.
struct PendingReply {
    WebKitScriptMessageReply* reply;  // one reference held
    JSCContext* context;              // one reference held
    std::string text;
};

gboolean deliver(gpointer data) {
    std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
    return_text(pending->reply, pending->context, pending->text);
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->context);
    return G_SOURCE_REMOVE;
}

}  // namespace

ScriptBridge::ScriptBridge(WebKitWebView* view, WebKitUserContentManager* content, CommandQueue& queue)
    : view_(view), content_(content), queue_(queue) {
    // Held so the handler can be taken off even after the window (and with it
    // the view's last reference to the manager) has gone.
    g_object_ref(content_);
    const std::string source(bridge_script_webkit());
    const gchar* allow[] = {"vesk://app/*", nullptr};
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, "vesk", nullptr);
    handler_ = g_signal_connect(content_, "script-message-with-reply-received::vesk", G_CALLBACK(on_message), this);
}

ScriptBridge::~ScriptBridge() {
    g_signal_handler_disconnect(content_, handler_);
    webkit_user_content_manager_unregister_script_message_handler(content_, "vesk");
    g_object_unref(content_);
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

    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    self->queue_.submit(std::move(request->name), std::move(request->args),
                        [reply, context](CmdResult result) {
                            auto* pending = new PendingReply{reply, context, bridge_reply(result)};
                            g_main_context_invoke(nullptr, deliver, pending);
                        });
    return TRUE;
}

}  // namespace vesk::app
