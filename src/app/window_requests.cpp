/*
 * Takes the page's window requests as JSON text and applies them on the main loop: zoom, receiving
 * while closed, start at login and quit. Each message passes an origin check and a parse before
 * its keys are read, and gets one reply. The keep-receiving flag stays in the object between
 * messages, and the login entry depends on it.
 */
#include "app/window_requests.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "app/autostart.hpp"
#include "app/gobject_ref.hpp"
#include "app/page_origin.hpp"
#include "app/script_reply.hpp"
#include "core/json_text.hpp"

namespace vesk::app {

namespace {

// No error gives {"ok":true}; otherwise ok is false and the text goes under "error".
std::string reply_text(const std::optional<std::string>& error) {
    Json out = {{"ok", !error}};
    if (error) out["error"] = *error;
    return compact(out);
}

}  // namespace

WindowRequests::WindowRequests(WebKitWebView* view, WebKitUserContentManager* content, std::function<void()> quit)
    : view_(view), content_(GObjectRef<WebKitUserContentManager>::ref(content)), quit_(std::move(quit)) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), kWindowHandler, nullptr);
    // The detail after "::" must spell the same name as kWindowHandler, or no message reaches
    // on_message.
    handler_ = g_signal_connect(content_.get(), "script-message-with-reply-received::veskWindow", G_CALLBACK(on_message),
                                this);
}

WindowRequests::~WindowRequests() {
    // The handler carries a bare pointer to this object, so it must be off before the object goes.
    g_signal_handler_disconnect(content_.get(), handler_);
    webkit_user_content_manager_unregister_script_message_handler(content_.get(), kWindowHandler);
}

gboolean WindowRequests::on_message(WebKitUserContentManager* /*manager*/, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self_ptr) {
    auto* self = static_cast<WindowRequests*>(self_ptr);
    JSCContext* context = jsc_value_get_context(message);
    const gchar* uri = self->view_ != nullptr ? webkit_web_view_get_uri(self->view_) : nullptr;
    if (uri == nullptr || !is_page_uri(uri)) {
        return_text(reply, context, reply_text("window requests answer only the embedded page"));
        return TRUE;
    }
    // Stays empty for a message that is not a string, which then gets the same refusal as text
    // that is not an object.
    std::optional<Json> request;
    if (jsc_value_is_string(message)) {
        GCharPtr text(jsc_value_to_string(message));
        request = parse_json(text.get());
    }
    if (!request || !request->is_object()) {
        return_text(reply, context, reply_text("a window request is one JSON object text"));
        return TRUE;
    }
    // Only the autostart step fills this. A key that is absent or of the wrong type is skipped,
    // and the reply still says ok.
    std::optional<std::string> error;
    if (const auto it = request->find("zoom"); it != request->end() && it->is_number()) {
        const double level = std::clamp(it->get<double>(), kMinZoom, kMaxZoom);
        webkit_web_view_set_zoom_level(self->view_, level);
    }
    // Read before start_at_login, which uses the new value:
    // {"keep_receiving":false,"start_at_login":true} calls set_autostart(false).
    if (const auto it = request->find("keep_receiving"); it != request->end() && it->is_boolean()) {
        self->keep_receiving_ = it->get<bool>();
    }
    if (const auto it = request->find("start_at_login"); it != request->end() && it->is_boolean()) {
        // Starting hidden at login only makes sense for a window that keeps
        // receiving once closed; turning either off removes the entry.
        error = set_autostart(it->get<bool>() && self->keep_receiving_);
    }
    const auto quit_it = request->find("quit");
    const bool quit = quit_it != request->end() && quit_it->is_boolean() && quit_it->get<bool>();
    return_text(reply, context, reply_text(error));
    if (quit && self->quit_) {
        // After the reply, from the loop: ending destroys the window and this object.
        auto* later = new std::function<void()>(self->quit_);
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, G_SOURCE_FUNC(+[](gpointer f) -> gboolean {
                            (*static_cast<std::function<void()>*>(f))();
                            return G_SOURCE_REMOVE;
                        }), later, +[](gpointer f) { delete static_cast<std::function<void()>*>(f); });
    }
    return TRUE;
}

}  // namespace vesk::app
