// The window benchmarks' one way to let GLib run for a while.
#pragma once

#include <glib.h>

namespace bench {

/// Runs the default main loop for `seconds`, asleep in it between events as
/// the app's own gtk_main is: a stretch whose CPU is measured must not pay for
/// a loop of the benchmark's own (waking every 2 ms was most of what it
/// charged the host).
inline void run_main_loop_for(double seconds) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add(static_cast<guint>(seconds * 1000.0), +[](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
    }, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
}

}  // namespace bench
