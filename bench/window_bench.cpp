// The real window with the real page: time from process start to the first
// bridge reply, the process tree's memory after load, and the bridge round
// trip of a trivial command.
//
//   vesk_bench_window [--compositing] [--roundtrip N] [--until-balance]
//
// --until-balance also reports when the wallet first shows a balance, which
// needs the reference stack running and an identity (see scripts/bench.sh).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.hpp"
#include "bridge/dispatcher.hpp"
#include "proc_stats.hpp"

namespace {

double g_first_reply_s = -1;
std::vector<std::chrono::steady_clock::time_point> g_ticks;

vesk::CmdResult ping(const vesk::Args&) { return vesk::Json("pong"); }

std::vector<vesk::CommandSpec> bench_commands() {
    std::vector<vesk::CommandSpec> all(vesk::host_commands().begin(), vesk::host_commands().end());
    all.push_back({"bench_ping", {}, ping});
    return all;
}

void spin_for(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string run_js(WebKitWebView* view, const std::string& body) {
    struct Out { bool done = false; std::string text; } out;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* v, GAsyncResult* r, gpointer d) {
            auto* o = static_cast<Out*>(d);
            GError* e = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(v), r, &e);
            if (e) { o->text = e->message; g_error_free(e); }
            else { gchar* s = jsc_value_to_string(value); o->text = s; g_free(s); g_object_unref(value); }
            o->done = true;
        },
        &out);
    while (!out.done) g_main_context_iteration(nullptr, TRUE);
    return out.text;
}

}  // namespace

int main(int argc, char** argv) {
    bool compositing = false;
    int roundtrips = 0;
    bool until_balance = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--compositing") == 0) compositing = true;
        else if (std::strcmp(argv[i], "--roundtrip") == 0 && i + 1 < argc) roundtrips = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--until-balance") == 0) until_balance = true;
    }
    gtk_init(&argc, &argv);
    static const auto commands = bench_commands();
    static const vesk::Dispatcher dispatcher(commands);
    auto window = vesk::app::MainWindow::create(vesk::page_assets(), dispatcher, {compositing});
    if (!window) { std::fprintf(stderr, "%s\n", window.error().c_str()); return 1; }
    WebKitWebView* view = window.value()->view();

    // A probe at document start: the page's first call, answered by the host.
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    webkit_user_content_manager_register_script_message_handler(content, "benchdone");
    g_signal_connect(content, "script-message-received::benchdone",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer) {
                         if (g_first_reply_s < 0) g_first_reply_s = bench::seconds_since_process_start();
                     }), nullptr);
    // Per-call timing is taken here, in the host, because the page's clock is
    // coarsened to a millisecond: the page posts a tick after every reply.
    webkit_user_content_manager_register_script_message_handler(content, "benchtick");
    g_signal_connect(content, "script-message-received::benchtick",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer) {
                         g_ticks.push_back(std::chrono::steady_clock::now());
                     }), nullptr);
    WebKitUserScript* probe = webkit_user_script_new(
        "window.veskHost.invoke('bench_ping', {}).then(() => webkit.messageHandlers.benchdone.postMessage(''));",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, probe);
    webkit_user_script_unref(probe);
    webkit_web_view_reload(view);
    gtk_widget_show_all(GTK_WIDGET(window.value()->window()));

    while (g_first_reply_s < 0) g_main_context_iteration(nullptr, TRUE);
    double balance_s = -1;
    if (until_balance) {
        // The wallet writes the balance into #bal-big once the ledger answered.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < give_up) {
            const std::string shown = run_js(view, "const e = document.getElementById('bal-big');"
                                                   " return e && /[0-9]/.test(e.textContent) ? 'yes' : 'no';");
            if (shown == "yes") {
                balance_s = bench::seconds_since_process_start();
                break;
            }
            spin_for(0.01);
        }
    }
    spin_for(3.0);  // let the page settle before reading memory
    std::printf("{\"what\":\"vesk-wallet window\",\"compositing\":%s,\"first_reply_s\":%.3f,\"tree_pss_mib\":%.1f",
                compositing ? "true" : "false", g_first_reply_s,
                static_cast<double>(bench::process_tree_pss_kib()) / 1024.0);
    if (until_balance) std::printf(",\"balance_shown_s\":%.3f", balance_s);
    if (roundtrips > 0) {
        run_js(view, "webkit.messageHandlers.benchtick.postMessage('');"
                     "for (let i = 0; i < " + std::to_string(roundtrips) + "; i++) {"
                     " await window.veskHost.invoke('bench_ping', {}); webkit.messageHandlers.benchtick.postMessage(''); }"
                     "return 0;");
        spin_for(0.5);  // the last ticks may still be in flight
        std::vector<double> ms;
        for (std::size_t i = 1; i < g_ticks.size(); ++i) {
            ms.push_back(std::chrono::duration<double, std::milli>(g_ticks[i] - g_ticks[i - 1]).count());
        }
        std::sort(ms.begin(), ms.end());
        if (!ms.empty()) {
            std::printf(",\"roundtrip\":{\"calls\":%zu,\"median_ms\":%.3f,\"p99_ms\":%.3f}", ms.size(),
                        ms[ms.size() / 2], ms[ms.size() * 99 / 100]);
        }
    }
    std::printf("}\n");
    std::fflush(stdout);
    std::_Exit(0);
}
