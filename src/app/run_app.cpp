#include "app/run_app.hpp"

#include <glib-unix.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "app/main_window.hpp"
#include "bridge/command_queue.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/key_seal.hpp"
#include "core/app_identity.hpp"

namespace vesk::app {

namespace {

int startup_failure(const std::string& reason) {
    std::fprintf(stderr, "error while running %s: %s\n", identity::kProductName, reason.c_str());
    return 1;
}

// One running application: its one window, the queue the page's commands run
// on, and the way it ends. Every orderly end (the window closed, Ctrl+Q,
// SIGTERM, SIGINT, SIGHUP) takes the same path: the window goes at once,
// queued commands are dropped, the one running finishes within its own limit,
// the keys are sealed, and only then does the process leave.
class Session {
public:
    Session(const AssetTable& assets, const Dispatcher& dispatcher)
        : assets_(assets), dispatcher_(dispatcher), commands_(dispatcher) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int run(char* program) {
        // The desktop entry's id: a second launch on this session bus becomes
        // a remote of this one, presents the window and exits. Without a bus
        // the application is simply not unique.
        app_ = gtk_application_new(identity::kIdentifier, G_APPLICATION_DEFAULT_FLAGS);
        g_signal_connect(app_, "startup", G_CALLBACK(on_startup), this);
        g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);
        std::array<char*, 2> args{program, nullptr};
        const int status = g_application_run(G_APPLICATION(app_), 1, args.data());
        for (const guint source : signal_sources_) {
            if (source != 0) g_source_remove(source);
        }
        window_.reset();
        // Normally end() has closed the queue and sealed already; should the
        // loop have stopped some other way, the end still seals. A remote
        // instance never ran anything and must not touch the running one's keys.
        commands_.close([this] {
            if (started_) seal_unsealed_keys(dispatcher_);
        });
        commands_.join();
        g_object_unref(app_);
        if (!failure_.empty()) return startup_failure(failure_);
        return status;
    }

private:
    static void on_startup(GApplication* app, gpointer data) {
        auto* self = static_cast<Session*>(data);
        GSimpleAction* quit = g_simple_action_new("quit", nullptr);
        g_signal_connect(quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer me) {
                             static_cast<Session*>(me)->end();
                         }), self);
        g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit));
        g_object_unref(quit);
        const gchar* quit_keys[] = {"<Control>q", nullptr};
        gtk_application_set_accels_for_action(GTK_APPLICATION(app), "app.quit", quit_keys);
        // The session ending (logout's SIGTERM, a terminal's SIGHUP, Ctrl+C)
        // is an orderly end too. Only the primary instance listens.
        const std::array<int, 3> signals{SIGTERM, SIGINT, SIGHUP};
        for (std::size_t i = 0; i < signals.size(); ++i) {
            self->signal_sources_[i] = g_unix_signal_add(signals[i], G_SOURCE_FUNC(+[](gpointer me) -> gboolean {
                                                             static_cast<Session*>(me)->end();
                                                             return G_SOURCE_CONTINUE;
                                                         }), self);
        }
    }

    static void on_activate(GApplication* /*app*/, gpointer data) { static_cast<Session*>(data)->activate(); }

    void activate() {
        if (ending_) return;  // nothing to show any more: the process is on its way out
        if (window_) {
            gtk_window_present(window_->window());
            return;
        }
        // First in the queue, ahead of anything the page asks: keys a session
        // left in the clear (the host crashed or was killed) are sealed again.
        started_ = true;
        commands_.submit_task([this] { seal_unsealed_keys(dispatcher_); });
        WindowOptions options;
        options.commands = &commands_;
        auto made = MainWindow::create(assets_, dispatcher_, options);
        if (!made) {
            failure_ = made.error();
            return;  // no window and no hold: the application stops
        }
        window_ = std::move(made).value();
        GtkWindow* window = window_->window();
        gtk_application_add_window(app_, window);
        g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer me) -> gboolean {
                             static_cast<Session*>(me)->end();
                             return TRUE;  // end() has destroyed it already
                         }), this);
        gtk_widget_show_all(GTK_WIDGET(window));
    }

    void end() {
        if (ending_) return;
        ending_ = true;
        // The loop keeps running until the seal is done, so a launch meanwhile
        // is answered (and shown nothing) instead of starting a second host.
        g_application_hold(G_APPLICATION(app_));
        window_.reset();
        commands_.close([this] {
            if (started_) seal_unsealed_keys(dispatcher_);
            g_idle_add(G_SOURCE_FUNC(+[](gpointer app) -> gboolean {
                           g_application_release(G_APPLICATION(app));
                           return G_SOURCE_REMOVE;
                       }), app_);
        });
    }

    const AssetTable& assets_;
    const Dispatcher& dispatcher_;
    CommandQueue commands_;
    GtkApplication* app_ = nullptr;
    std::unique_ptr<MainWindow> window_;
    std::array<guint, 3> signal_sources_{};
    bool started_ = false;
    bool ending_ = false;
    std::string failure_;
};

}  // namespace

int run_window_app(const AssetTable& assets, int argc, char** argv) {
    // The desktop entry is com.corvane.veskwallet.desktop: the Wayland app id
    // (the program name) and the X11 WM_CLASS both carry that identifier, so
    // docks and task bars group the window under the installed entry.
    g_set_prgname(identity::kIdentifier);
    g_set_application_name(identity::kProductName);
    // Before the application exists: GtkApplication's own start-up would
    // print GTK's message and exit, and this one's text must stay.
    if (!gtk_init_check(&argc, &argv)) return startup_failure("cannot open the display");
    gdk_set_program_class(identity::kIdentifier);
    if (serve_asset(assets, "/index.html") == std::nullopt) return startup_failure("the page is missing from the build");
    Session session(assets, host_dispatcher());
    return session.run(argv[0]);
}

}  // namespace vesk::app
