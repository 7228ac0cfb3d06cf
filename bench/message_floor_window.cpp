// The floor under a received message in the real window: a bare WebKitGTK
// window (compositing off, as the app runs) showing a static page shaped like
// an open conversation (a rail of rows, a scrolled thread of 240 bubbles).
// For SECONDS it sits still, then for as long again the page itself appends a
// bubble every EVERY seconds, drops the oldest and scrolls to the bottom: no
// bridge, no reads, nothing but WebKit drawing the change. Prints the CPU of
// the window's processes for both runs and the difference per message, as
// one JSON line (compare with the web share of bench/chat_long_cpu.mjs).
//
//   vesk_bench_message_floor [SECONDS] [EVERY] [PAGE.html]   (defaults 60 and 5)
//
// PAGE.html replaces the built-in page (e.g. a snapshot of the real page's
// chat tab); it must define window.appendOne().
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "main_loop.hpp"
#include "proc_stats.hpp"

namespace {

const char* kPage = R"(<!doctype html><html><head><style>
html, body { margin: 0; height: 100%; font: 14px/1.45 sans-serif; background: #14131a; color: #e8e6f0; }
body { display: flex; }
#rail { width: 300px; overflow: auto; border-right: 1px solid #2a2833; }
#rail li { display: flex; gap: 8px; padding: 8px 12px; }
#rail .av { width: 32px; height: 32px; border-radius: 50%; background: #3a3550; }
#scroll { flex: 1; overflow-y: auto; padding: 0 16px; }
ul { list-style: none; margin: 0; padding: 0; }
.msg { display: flex; flex-direction: column; align-items: flex-start; margin-top: 12px; }
.msg.out { align-items: flex-end; }
.bubble { max-width: 70%; padding: 8px 12px; border: 1px solid #2f2c3b; border-radius: 14px; background: #1d1b26; }
.msg.out .bubble { background: rgba(139,124,246,.18); border-color: rgba(139,124,246,.38); }
.meta { font-size: 11px; color: #8a87a0; margin-top: 2px; }
</style></head><body>
<ul id="rail"></ul><div id="scroll"><ul id="msgs"></ul></div>
<script>
const lorem = 'lorem ipsum dolor ';
let n = 0;
const bubble = () => {
  const i = n++;
  const li = document.createElement('li');
  li.className = 'msg ' + (i % 3 ? 'in' : 'out');
  li.innerHTML = '<div class="bubble">message number ' + i + ' ' + lorem.repeat(1 + i % 4) + '</div><div class="meta">@bob · 12:' +
    String(i % 60).padStart(2, '0') + ' · #' + i + '</div>';
  return li;
};
const rail = document.getElementById('rail');
for (let i = 0; i < 13; i++) rail.insertAdjacentHTML('beforeend', '<li><span class="av"></span><span>@peer' + i + '<br>hello from number ' + i + '</span></li>');
const msgs = document.getElementById('msgs');
for (let i = 0; i < 240; i++) msgs.append(bubble());
const sc = document.getElementById('scroll');
sc.scrollTop = sc.scrollHeight;
window.appendOne = () => {
  msgs.firstElementChild.remove();
  msgs.append(bubble());
  sc.scrollTop = sc.scrollHeight;
};
</script></body></html>)";

/** The web processes' CPU seconds (the kernel cuts their names to 15 characters). */
double web_seconds(const bench::TreeCpu& t) {
    double s = 0;
    for (const auto& [name, v] : t.live_by_name)
        if (name.rfind("WebKitWeb", 0) == 0) s += v;
    return s;
}

struct Run {
    double wall_s, tree_s, web_s;
};

Run measure(WebKitWebView* view, double seconds, double every) {
    const auto before = bench::process_tree_cpu();
    const auto start = std::chrono::steady_clock::now();
    if (every <= 0) {
        bench::run_main_loop_for(seconds);
    } else {
        for (double t = every; t <= seconds + 1e-9; t += every) {
            bench::run_main_loop_for(every);
            webkit_web_view_evaluate_javascript(view, "appendOne()", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        }
        bench::run_main_loop_for(0.5);  // the last one drawn
    }
    const auto after = bench::process_tree_cpu();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double tree = (after.self_s - before.self_s) + (web_seconds(after) - web_seconds(before));
    return {wall, tree, web_seconds(after) - web_seconds(before)};
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    const double every = argc > 2 ? std::atof(argv[2]) : 5;
    gtk_init(&argc, &argv);
    GtkWidget* view = webkit_web_view_new();
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_container_add(GTK_CONTAINER(window), view);
    std::string html = kPage;
    if (argc > 3) {
        std::ifstream in(argv[3]);
        std::stringstream text;
        text << in.rdbuf();
        html = text.str();
    }
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), "about:blank");
    gtk_widget_show_all(window);
    bench::run_main_loop_for(4.0);  // load, first paint and start-up work settle
    const Run idle = measure(WEBKIT_WEB_VIEW(view), seconds, 0);
    const Run chatty = measure(WEBKIT_WEB_VIEW(view), seconds, every);
    const int messages = static_cast<int>(seconds / every);
    const double scale = chatty.wall_s / idle.wall_s;
    std::printf("{\"bench\":\"message_floor\",\"seconds\":%.0f,\"every_s\":%.1f,\"messages\":%d,"
                "\"idle_web_s\":%.3f,\"chatty_web_s\":%.3f,\"idle_host_and_web_s\":%.3f,\"chatty_host_and_web_s\":%.3f,"
                "\"web_per_message_s\":%.4f,\"host_and_web_per_message_s\":%.4f}\n",
                seconds, every, messages, idle.web_s, chatty.web_s, idle.tree_s, chatty.tree_s,
                (chatty.web_s - idle.web_s * scale) / messages, (chatty.tree_s - idle.tree_s * scale) / messages);
    std::fflush(stdout);
    std::_Exit(0);
}
