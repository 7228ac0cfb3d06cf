// Helpers for tests that drive a real window under Xvfb: spinning the main
// loop until a condition holds, and running script in the page.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vesk::test {

// Runs the main loop until `done` or a generous deadline (a stuck page must
// fail the test, not hang it).
template <class Pred>
bool spin_until(Pred done, std::chrono::seconds deadline = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Runs `body` as an async function in the page; returns JSON.stringify of its
// value, "JS error: ..." when it throws, or "timed out".
inline std::string run_js(WebKitWebView* view, const std::string& body) {
    struct Outcome {
        bool done = false;
        std::string text;
    } outcome;
    const std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
    webkit_web_view_call_async_javascript_function(
        view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (error) {
                out->text = std::string("JS error: ") + error->message;
                g_error_free(error);
            } else {
                gchar* s = jsc_value_to_string(value);
                out->text = s;
                g_free(s);
                g_object_unref(value);
            }
            out->done = true;
        },
        &outcome);
    if (!spin_until([&] { return outcome.done; })) return "timed out";
    return outcome.text;
}

}  // namespace vesk::test
