// The real window with the real page: time from process start to the first
// bridge reply, the process tree's memory after load, and the bridge round
// trip of a trivial command.
//
//   vesk_bench_window [--compositing] [--roundtrip N] [--until-balance]
//                     [--chat-idle SECONDS --peer HANDLE --settings JSON]
//                     [--wallet-idle SECONDS --settings JSON]
//
// --until-balance also reports when the wallet first shows a balance, which
// needs the reference stack running and an identity (see scripts/bench.sh).
// --chat-idle stores the page settings, opens the chat tab on the peer's
// conversation and reports the CPU the whole process tree used while it sat
// there, split into host, tool runs and web processes, with the host commands
// the page called (bench/chat_idle_cpu.mjs sets up the stack and identities).
// --wallet-idle (or --chat-idle without --peer) does the same on the wallet tab
// once it shows a balance (bench/wallet_idle_cpu.mjs: the background receive's cost).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.hpp"
#include "bridge/dispatcher.hpp"
#include "main_loop.hpp"
#include "proc_stats.hpp"

namespace {

double g_first_reply_s = -1;
// When the page itself first called the host (its boot's first command), in
// microseconds since process start; commands may run off the main thread.
std::atomic<long long> g_first_command_us{-1};
std::size_t g_ping_slot = 0;  // the benchmark's own probe, not the page's
std::vector<std::chrono::steady_clock::time_point> g_ticks;

vesk::CmdResult ping(const vesk::Args&) { return vesk::Json("pong"); }

// Commands are plain function pointers, so counting calls takes one wrapper
// per table slot.
constexpr std::size_t kMaxCommands = 128;
std::array<vesk::CommandBody, kMaxCommands> g_bodies{};
std::array<std::atomic<long>, kMaxCommands> g_calls{};

template <std::size_t I>
vesk::CmdResult counted(const vesk::Args& args) {
    g_calls[I].fetch_add(1, std::memory_order_relaxed);
    long long unset = -1;
    if (I != g_ping_slot)
        g_first_command_us.compare_exchange_strong(
            unset, static_cast<long long>(bench::seconds_since_process_start() * 1e6));
    return g_bodies[I](args);
}

template <std::size_t... I>
constexpr std::array<vesk::CommandBody, kMaxCommands> make_counters(std::index_sequence<I...>) {
    return {&counted<I>...};
}

std::vector<vesk::CommandSpec> bench_commands() {
    std::vector<vesk::CommandSpec> all(vesk::host_commands().begin(), vesk::host_commands().end());
    all.push_back({"bench_ping", {}, ping});
    g_ping_slot = all.size() - 1;
    static constexpr auto counters = make_counters(std::make_index_sequence<kMaxCommands>{});
    for (std::size_t i = 0; i < all.size() && i < kMaxCommands; ++i) {
        g_bodies[i] = all[i].body;
        all[i].body = counters[i];
    }
    return all;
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

std::string js_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) continue;
        out += c;
    }
    return out + "\"";
}

bool wait_for_js(WebKitWebView* view, const std::string& condition, double seconds) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < give_up) {
        if (run_js(view, "return (" + condition + ") ? 'yes' : 'no';") == "yes") return true;
        bench::run_main_loop_for(0.1);
    }
    return false;
}

double cpu_total(const bench::TreeCpu& t) {
    double sum = t.self_s + t.reaped_children_s;
    for (const auto& [name, s] : t.live_by_name) sum += s;
    return sum;
}

// Opens the conversation with `peer` (or, with no peer, the wallet tab), sits
// there for `seconds` and prints where the CPU went.
int idle_cpu(WebKitWebView* view, const std::vector<vesk::CommandSpec>& commands, double seconds,
             const std::string& peer, const std::string& settings) {
    run_js(view, "localStorage.setItem('veskwallet.settings', " + js_string(settings) + "); location.reload(); return 0;");
    bench::run_main_loop_for(1.0);
    if (!wait_for_js(view, "document.documentElement.dataset.route === 'main'", 60)) {
        std::fprintf(stderr, "the page did not reach its main view\n");
        return 1;
    }
    if (peer.empty()) {
        run_js(view, "const tabs = await import('/shell/tabs.js'); tabs.switchTab('wallet'); return 0;");
        if (!wait_for_js(view, "/[0-9]/.test(document.getElementById('bal-big')?.textContent ?? '')", 60)) {
            std::fprintf(stderr, "the wallet shows no balance\n");
            return 1;
        }
    } else {
        run_js(view, "const tabs = await import('/shell/tabs.js'); tabs.switchTab('chat');"
                     " const open = await import('/views/chat/open.js'); await open.openThread(" + js_string(peer) + ");"
                     " return 0;");
        if (!wait_for_js(view, "document.querySelectorAll('#chat-msgs li.msg').length > 0", 60)) {
            std::fprintf(stderr, "the conversation with %s shows no message\n", peer.c_str());
            return 1;
        }
    }
    bench::run_main_loop_for(6.0);  // first polls, media and layout settle
    for (auto& c : g_calls) c.store(0);
    const auto before = bench::process_tree_cpu();
    const auto start = std::chrono::steady_clock::now();
    bench::run_main_loop_for(seconds);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto after = bench::process_tree_cpu();

    const double total = cpu_total(after) - cpu_total(before);
    const double host = after.self_s - before.self_s;
    const double tools = after.reaped_children_s - before.reaped_children_s;
    std::printf("{\"what\":\"%s\",\"wall_s\":%.1f,\"cpu_s\":%.3f,"
                "\"share_of_one_core_pct\":%.2f,\"host_s\":%.3f,\"tool_runs_s\":%.3f",
                peer.empty() ? "wallet tab idle" : "chat tab idle on one conversation", wall, total,
                100.0 * total / wall, host, tools);
    for (const auto& [name, s] : after.live_by_name) {
        const auto was = before.live_by_name.find(name);
        std::printf(",\"%s_s\":%.3f", name.c_str(), s - (was == before.live_by_name.end() ? 0.0 : was->second));
    }
    std::printf(",\"calls\":{");
    bool first = true;
    for (std::size_t i = 0; i < commands.size() && i < kMaxCommands; ++i) {
        const long n = g_calls[i].load();
        if (n == 0) continue;
        std::printf("%s\"%s\":%ld", first ? "" : ",", commands[i].name, n);
        first = false;
    }
    std::printf("}}\n");
    return 0;
}

int main(int argc, char** argv) {
    bool compositing = false;
    int roundtrips = 0;
    bool until_balance = false;
    double idle_seconds = 0;
    std::string peer;
    std::string settings;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--compositing") == 0) compositing = true;
        else if (std::strcmp(argv[i], "--roundtrip") == 0 && i + 1 < argc) roundtrips = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--until-balance") == 0) until_balance = true;
        else if (std::strcmp(argv[i], "--chat-idle") == 0 && i + 1 < argc) idle_seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--wallet-idle") == 0 && i + 1 < argc) idle_seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--peer") == 0 && i + 1 < argc) peer = argv[++i];
        else if (std::strcmp(argv[i], "--settings") == 0 && i + 1 < argc) settings = argv[++i];
    }
    gtk_init(&argc, &argv);
    static const auto commands = bench_commands();
    static const vesk::Dispatcher dispatcher(commands);
    vesk::app::WindowOptions options;
    options.hardware_acceleration = compositing;
    options.load_page = false;  // the probe below goes into the first load, as the app loads once
    auto window = vesk::app::MainWindow::create(vesk::page_assets(), dispatcher, options);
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
    window.value()->load_page();
    gtk_widget_show_all(GTK_WIDGET(window.value()->window()));

    while (g_first_reply_s < 0) g_main_context_iteration(nullptr, TRUE);
    if (idle_seconds > 0) {
        const int code = idle_cpu(view, commands, idle_seconds, peer, settings);
        std::fflush(stdout);
        std::_Exit(code);
    }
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
            bench::run_main_loop_for(0.01);
        }
    }
    bench::run_main_loop_for(3.0);  // let the page settle before reading memory
    std::printf("{\"what\":\"vesk-wallet window\",\"compositing\":%s,\"first_reply_s\":%.3f,"
                "\"first_command_s\":%.3f,\"tree_pss_mib\":%.1f",
                compositing ? "true" : "false", g_first_reply_s, static_cast<double>(g_first_command_us.load()) / 1e6,
                static_cast<double>(bench::process_tree_pss_kib()) / 1024.0);
    if (until_balance) std::printf(",\"balance_shown_s\":%.3f", balance_s);
    if (roundtrips > 0) {
        run_js(view, "webkit.messageHandlers.benchtick.postMessage('');"
                     "for (let i = 0; i < " + std::to_string(roundtrips) + "; i++) {"
                     " await window.veskHost.invoke('bench_ping', {}); webkit.messageHandlers.benchtick.postMessage(''); }"
                     "return 0;");
        bench::run_main_loop_for(0.5);  // the last ticks may still be in flight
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
