// Baseline: a bare WebKitGTK window loading a one-line page, with the same
// first-reply probe and memory reading as the real window's benchmark.
//
//   vesk_bench_bare_window [--compositing | --webkit-default] [--idle SECONDS [--calls-per-min N]]
// (--webkit-default leaves the hardware acceleration policy as WebKit sets it,
// which in WebKitGTK 2.50 is "always", like --compositing.) --idle then lets
// the window sit for SECONDS and prints the CPU its processes used meanwhile:
// the floor under the real window's idle figures; with --calls-per-min the
// page also makes N trivial calls a minute to the window, each answered.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "main_loop.hpp"
#include "proc_stats.hpp"

namespace {
double g_first_reply_s = -1;

// CPU seconds of the window's processes over `seconds` of sitting still, as one JSON line.
void print_idle_cpu(double seconds, int calls_per_min) {
    bench::run_main_loop_for(3.0);  // first paint and start-up work settle
    const auto before = bench::process_tree_cpu();
    const auto start = std::chrono::steady_clock::now();
    bench::run_main_loop_for(seconds);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto after = bench::process_tree_cpu();
    std::printf("{\"what\":\"bare WebKitGTK window idle\",\"calls_per_min\":%d,\"wall_s\":%.1f,\"host_s\":%.3f",
                calls_per_min, wall, after.self_s - before.self_s);
    for (const auto& [name, s] : after.live_by_name) {
        const auto was = before.live_by_name.find(name);
        std::printf(",\"%s_s\":%.3f", name.c_str(), s - (was == before.live_by_name.end() ? 0.0 : was->second));
    }
    std::printf("}\n");
}

}  // namespace

int main(int argc, char** argv) {
    bool compositing = false;
    bool webkit_default = false;
    double idle_seconds = 0;
    int calls_per_min = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--compositing") == 0) compositing = true;
        else if (std::strcmp(argv[i], "--webkit-default") == 0) webkit_default = true;
        else if (std::strcmp(argv[i], "--idle") == 0 && i + 1 < argc) idle_seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--calls-per-min") == 0 && i + 1 < argc) calls_per_min = std::atoi(argv[++i]);
    }
    gtk_init(&argc, &argv);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bare",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer) -> gboolean {
                         JSCValue* v = jsc_value_new_string(jsc_value_get_context(message), "pong");
                         webkit_script_message_reply_return_value(reply, v);
                         g_object_unref(v);
                         return TRUE;
                     }), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "benchdone");
    g_signal_connect(content, "script-message-received::benchdone",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer) {
                         if (g_first_reply_s < 0) g_first_reply_s = bench::seconds_since_process_start();
                     }), nullptr);
    WebKitUserScript* probe = webkit_user_script_new(
        "webkit.messageHandlers.bare.postMessage('ping').then(() => webkit.messageHandlers.benchdone.postMessage(''));",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, probe);
    webkit_user_script_unref(probe);
    if (calls_per_min > 0) {
        const std::string every_ms = std::to_string(60000 / calls_per_min);
        const std::string calls = "setInterval(() => webkit.messageHandlers.bare.postMessage('ping'), " + every_ms + ");";
        WebKitUserScript* caller = webkit_user_script_new(calls.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, caller);
        webkit_user_script_unref(caller);
    }

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    if (!webkit_default) {
        webkit_settings_set_hardware_acceleration_policy(
            webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
            compositing ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<p>hello</p>", "about:blank");
    gtk_widget_show_all(window);

    while (g_first_reply_s < 0) g_main_context_iteration(nullptr, TRUE);
    if (idle_seconds > 0) {
        print_idle_cpu(idle_seconds, calls_per_min);
        std::fflush(stdout);
        std::_Exit(0);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const char* policy = webkit_default ? "\"webkit default\"" : compositing ? "true" : "false";
    std::printf("{\"what\":\"bare WebKitGTK window\",\"compositing\":%s,\"first_reply_s\":%.3f,\"tree_pss_mib\":%.1f}\n",
                policy, g_first_reply_s,
                static_cast<double>(bench::process_tree_pss_kib()) / 1024.0);
    std::fflush(stdout);
    std::_Exit(0);
}
