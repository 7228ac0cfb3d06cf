// The whole application (one instance per session bus, closing, hiding,
// quitting, sealing) with its page steerable from a test
// (tests/window/desktop_life.test.mjs). Standard input takes one JSON request
// a line, each answered by one JSON line on standard output with its id:
//   {"id":1,"js":"return document.title;"}   the body of an async function run in the page
//   {"id":2,"shot":"/tmp/x.png"}             a PNG of the web view's visible part
//   {"id":3,"menu":true}                     the last context menu the view opened, as
//                                            [{"label":...,"action":...}] (null if none
//                                            since the last ask): what a right-click offers
// Answers: {"id":1,"value":...} or {"id":1,"error":"..."}. The first line out
// is {"window":true} once the window exists.
//
//   vesk_window_app_probe [--hidden]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "app/main_window.hpp"
#include "app/run_app.hpp"
#include "core/asset_table.hpp"
#include "core/json_text.hpp"

namespace {

WebKitWebView* g_view = nullptr;  // null once the window has gone
vesk::Json g_menu;                // the last context menu's items, until asked for

void say(const vesk::Json& line) {
    std::printf("%s\n", vesk::compact(line).c_str());
    std::fflush(stdout);
}

void answer_error(const vesk::Json& id, const std::string& text) { say({{"id", id}, {"error", text}}); }

void run_script(const vesk::Json& id, const std::string& body) {
    const std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
    auto* held = new vesk::Json(id);
    webkit_web_view_call_async_javascript_function(
        g_view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<vesk::Json> held_id(static_cast<vesk::Json*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (error != nullptr) {
                answer_error(*held_id, error->message);
                g_error_free(error);
                return;
            }
            gchar* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_string(value);
            auto parsed = vesk::parse_json(text != nullptr ? text : "null");
            g_free(text);
            g_object_unref(value);
            say({{"id", *held_id}, {"value", parsed ? *parsed : vesk::Json()}});
        },
        held);
}

void take_shot(const vesk::Json& id, const std::string& path) {
    struct Shot {
        vesk::Json id;
        std::string path;
    };
    webkit_web_view_get_snapshot(
        g_view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Shot> shot(static_cast<Shot*>(data));
            GError* error = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (surface == nullptr) {
                answer_error(shot->id, error != nullptr ? error->message : "no snapshot");
                if (error != nullptr) g_error_free(error);
                return;
            }
            const cairo_status_t status = cairo_surface_write_to_png(surface, shot->path.c_str());
            const int width = cairo_image_surface_get_width(surface);
            const int height = cairo_image_surface_get_height(surface);
            cairo_surface_destroy(surface);
            if (status != CAIRO_STATUS_SUCCESS) answer_error(shot->id, cairo_status_to_string(status));
            else say({{"id", shot->id}, {"value", {{"width", width}, {"height", height}}}});
        },
        new Shot{id, path});
}

// The spelling actions by name; any other action by WebKit's number for it.
vesk::Json action_name(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS: return "spelling-guess";
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND: return "no-guesses-found";
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING: return "ignore-spelling";
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING: return "learn-spelling";
        default: return static_cast<int>(action);
    }
}

// Watches only: returning FALSE lets WebKit show the menu as it would anyway.
gboolean on_context_menu(WebKitWebView* /*view*/, WebKitContextMenu* menu, GdkEvent* /*event*/,
                         WebKitHitTestResult* /*hit*/, gpointer /*unused*/) {
    vesk::Json items = vesk::Json::array();
    for (GList* at = webkit_context_menu_get_items(menu); at != nullptr; at = at->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(at->data);
        if (webkit_context_menu_item_is_separator(item)) continue;
        // The label is only on the item's GtkAction (deprecated, still WebKit's own).
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GtkAction* action = webkit_context_menu_item_get_action(item);
        const gchar* label = action != nullptr ? gtk_action_get_label(action) : nullptr;
        G_GNUC_END_IGNORE_DEPRECATIONS
        items.push_back({{"label", label != nullptr ? label : ""},
                         {"action", action_name(webkit_context_menu_item_get_stock_action(item))}});
    }
    g_menu = std::move(items);
    return FALSE;
}

void handle(const std::string& line) {
    auto request = vesk::parse_json(line);
    if (!request || !request->is_object()) return answer_error(nullptr, "not a JSON object: " + line);
    const vesk::Json id = request->value("id", vesk::Json());
    if (g_view == nullptr) return answer_error(id, "the window has gone");
    if (request->contains("js") && (*request)["js"].is_string()) return run_script(id, (*request)["js"].get<std::string>());
    if (request->contains("shot") && (*request)["shot"].is_string()) return take_shot(id, (*request)["shot"].get<std::string>());
    if (request->contains("menu")) {
        say({{"id", id}, {"value", std::exchange(g_menu, vesk::Json())}});
        return;
    }
    answer_error(id, "unknown request");
}

gboolean on_input(GIOChannel* channel, GIOCondition /*condition*/, gpointer /*unused*/) {
    gchar* line = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_NORMAL && line != nullptr) handle(std::string(line, length));
    g_free(line);
    return status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    const bool hidden = argc == 2 && std::strcmp(argv[1], "--hidden") == 0;
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, nullptr);
    vesk::app::AppHooks hooks;
    hooks.window_made = [](vesk::app::MainWindow& window) {
        g_view = window.view();
        g_signal_connect(g_view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
        g_signal_connect(window.window(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { g_view = nullptr; }),
                         nullptr);
        say({{"window", true}});
    };
    const int status = vesk::app::run_window_app(vesk::page_assets(), 1, argv, hidden, hooks);
    g_io_channel_unref(input);
    return status;
}
