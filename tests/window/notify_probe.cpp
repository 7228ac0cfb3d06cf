// The real window with the real page and host commands, steered for the
// notification test (tests/window/notifications.test.mjs): it stores the page
// settings, waits for the main view and the first conversation list, says
// "ready", then reports the sidebar's chat badge once it shows and, when the
// notification is activated, which conversation the page opened. One JSON
// line per step on standard output.
//
//   vesk_window_notify_probe --settings JSON [--seconds N]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/main_window.hpp"
#include "bridge/dispatcher.hpp"
#include "core/asset_table.hpp"
#include "window_harness.hpp"

namespace {

using vesk::test::run_js;
using vesk::test::spin_until;

std::string js_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) continue;
        out += c;
    }
    return out + "\"";
}

bool wait_for(WebKitWebView* view, const std::string& condition, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (run_js(view, "return Boolean(" + condition + ");") == "true") return true;
        const auto pause = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        spin_until([&] { return std::chrono::steady_clock::now() > pause; });
    }
    return false;
}

int say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string settings;
    int seconds = 90;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--settings") == 0 && i + 1 < argc) settings = argv[++i];
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::atoi(argv[++i]);
    }
    if (settings.empty() || !gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "usage: vesk_window_notify_probe --settings JSON [--seconds N] (needs a display)\n");
        return 2;
    }
    auto window = vesk::app::MainWindow::create(vesk::page_assets(), vesk::host_dispatcher());
    if (!window) {
        std::fprintf(stderr, "%s\n", window.error().c_str());
        return 1;
    }
    gtk_widget_show_all(GTK_WIDGET(window.value()->window()));
    WebKitWebView* view = window.value()->view();
    // The page's console on standard output: a failing run shows why.
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view), TRUE);
    if (!spin_until([&] { return !webkit_web_view_is_loading(view); })) return say("{\"error\":\"the page did not load\"}"), 1;
    run_js(view, "localStorage.setItem('veskwallet.settings', " + js_string(settings) + "); location.reload(); return 0;");
    if (!wait_for(view, "document.documentElement.dataset.route === 'main'", 60)) {
        return say("{\"error\":\"the page did not reach its main view\"}"), 1;
    }
    if (!wait_for(view, "document.querySelector('#convo-list li') && !document.querySelector('#convo-list .skel-row')", 60)) {
        return say("{\"error\":\"the conversation list was never drawn\"}"), 1;
    }
    say(("{\"ready\":true,\"permission\":" + run_js(view, "return typeof Notification === 'function' ? Notification.permission : 'none';") + "}").c_str());

    if (!wait_for(view, "!document.getElementById('chat-unread').hidden", seconds)) {
        return say("{\"error\":\"the chat badge never showed\"}"), 1;
    }
    const std::string badge = run_js(view, "return document.getElementById('chat-unread').textContent;");
    const std::string tab = run_js(view, "return document.querySelector('#sidebar [data-tab].active')?.dataset.tab ?? '';");
    say(("{\"badge\":" + badge + ",\"tab\":" + tab + "}").c_str());

    if (!wait_for(view, "document.getElementById('tab-chat').classList.contains('active') && "
                        "!document.getElementById('chat-thread-view').hidden", seconds)) {
        return say("{\"error\":\"no conversation was opened\"}"), 1;
    }
    const std::string opened = run_js(view, "return document.getElementById('th-name').textContent;");
    say(("{\"opened\":" + opened + "}").c_str());
    return 0;
}
