#include "app/run_app.hpp"

#include <glib-unix.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "app/display_loss.hpp"
#include "app/gobject_ref.hpp"
#include "app/main_window.hpp"
#include "bridge/command_queue.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/key_seal.hpp"
#include "core/app_identity.hpp"
#include "tools/group_guard.hpp"

namespace vesk::app {

namespace {

// How long a lost display waits for the command in flight and the seal
// before the process goes anyway.
constexpr std::chrono::seconds kDisplayLostWait{30};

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
    Session(const AssetTable& assets, const Dispatcher& dispatcher, bool hidden, const AppHooks& hooks)
        : assets_(assets), dispatcher_(dispatcher), hooks_(hooks), commands_(dispatcher), start_hidden_(hidden) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int run(char* program) {
        // The desktop entry's id: a second launch on this session bus becomes
        // a remote of this one, presents the window and exits. Without a bus
        // the application is simply not unique.
        owned_app_ = GObjectRef<GtkApplication>::adopt(gtk_application_new(identity::kIdentifier, G_APPLICATION_DEFAULT_FLAGS));
        app_ = owned_app_.get();
        g_signal_connect(app_, "startup", G_CALLBACK(on_startup), this);
        g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);
        std::array<char*, 2> args{program, nullptr};
        on_display_lost([this] { display_lost(); });
        // A hidden launch (the login autostart) while the wallet runs already
        // must not bring its window up: it registers, finds itself remote, and goes.
        const bool leave = start_hidden_ && g_application_register(G_APPLICATION(app_), nullptr, nullptr) &&
                           g_application_get_is_remote(G_APPLICATION(app_));
        const int status = leave ? 0 : g_application_run(G_APPLICATION(app_), 1, args.data());
        for (const guint source : signal_sources_) {
            if (source != 0) g_source_remove(source);
        }
        window_.reset();
        // Normally end() has closed the queue and sealed already; should the
        // loop have stopped some other way, the end still seals. A remote
        // instance never ran anything and must not touch the running one's keys.
        commands_.close([this] { seal_last(); });
        commands_.join();
        app_ = nullptr;
        owned_app_.reset();
        if (!failure_.empty()) return startup_failure(failure_);
        return status;
    }

private:
    static void on_startup(GApplication* app, gpointer data) {
        auto* self = static_cast<Session*>(data);
        const auto quit = GObjectRef<GSimpleAction>::adopt(g_simple_action_new("quit", nullptr));
        g_signal_connect(quit.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer me) {
                             static_cast<Session*>(me)->end();
                         }), self);
        g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit.get()));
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
        options.quit = [this] { end(); };
        auto made = MainWindow::create(assets_, dispatcher_, options);
        if (!made) {
            failure_ = made.error();
            return;  // no window and no hold: the application stops
        }
        window_ = std::move(made).value();
        if (hooks_.window_made) hooks_.window_made(*window_);
        GtkWindow* window = window_->window();
        gtk_application_add_window(app_, window);
        g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer me) -> gboolean {
                             auto* self = static_cast<Session*>(me);
                             // Kept receiving: the window only hides, and the page's
                             // background receive, notifications and auto-lock go on.
                             if (self->window_ && self->window_->keeps_receiving_when_closed()) {
                                 gtk_widget_hide(widget);
                             } else {
                                 self->end();  // destroys it
                             }
                             return TRUE;
                         }), this);
        // The web view lays out and runs the page unmapped too; realizing it
        // gives the page a window to run in without showing anything. The view
        // itself is marked shown, or presenting the window later maps an empty one.
        if (start_hidden_) {
            gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(window)));
            gtk_widget_realize(GTK_WIDGET(window));
        } else {
            gtk_widget_show_all(GTK_WIDGET(window));
        }
        start_hidden_ = false;
    }

    void end() {
        if (ending_) return;
        ending_ = true;
        // The loop keeps running until the seal is done, so a launch meanwhile
        // is answered (and shown nothing) instead of starting a second host.
        g_application_hold(G_APPLICATION(app_));
        window_.reset();
        commands_.close([this] {
            seal_last();
            g_idle_add(G_SOURCE_FUNC(+[](gpointer app) -> gboolean {
                           g_application_release(G_APPLICATION(app));
                           return G_SOURCE_REMOVE;
                       }), app_);
        });
    }

    // On the worker, the queue's last step whichever end closed it.
    void seal_last() {
        if (started_) seal_unsealed_keys(dispatcher_);
        {
            const std::lock_guard lock(seal_mutex_);
            sealed_ = true;
        }
        sealed_changed_.notify_all();
    }

    // The display connection is gone (the X server ended): the main thread
    // cannot return to the loop, so it waits here, bounded, for what an
    // orderly end does on the worker: the command in flight, then the seal.
    void display_lost() {
        // A file dialog cannot answer any more; the command waiting on it ends.
        if (window_) window_->let_go_of_dialogs();
        commands_.close([this] { seal_last(); });  // already closed by end(): its own step seals
        std::unique_lock lock(seal_mutex_);
        sealed_changed_.wait_for(lock, kDisplayLostWait, [this] { return sealed_; });
    }

    const AssetTable& assets_;
    const Dispatcher& dispatcher_;
    const AppHooks& hooks_;
    CommandQueue commands_;
    GObjectRef<GtkApplication> owned_app_;
    GtkApplication* app_ = nullptr;  // owned_app_'s
    std::unique_ptr<MainWindow> window_;
    std::array<guint, 3> signal_sources_{};
    bool start_hidden_ = false;
    bool started_ = false;
    bool ending_ = false;
    std::mutex seal_mutex_;
    std::condition_variable sealed_changed_;
    bool sealed_ = false;
    std::string failure_;
};

}  // namespace

int run_window_app(const AssetTable& assets, int argc, char** argv, bool hidden, const AppHooks& hooks) {
    // The desktop entry is com.corvane.veskwallet.desktop: the Wayland app id
    // (the program name) and the X11 WM_CLASS both carry that identifier, so
    // docks and task bars group the window under the installed entry.
    g_set_prgname(identity::kIdentifier);
    g_set_application_name(identity::kProductName);
    // Before the application exists: GtkApplication's own start-up would
    // print GTK's message and exit, and this one's text must stay.
    if (!gtk_init_check(&argc, &argv)) return startup_failure("cannot open the display");
    // While the process is still small (the guard is a fork of it): from now
    // on what the tools start goes with them even when the app is killed.
    (void)proc::group_guard_socket();
    gdk_set_program_class(identity::kIdentifier);
    if (serve_asset(assets, "/index.html") == std::nullopt) return startup_failure("the page is missing from the build");
    Session session(assets, host_dispatcher(), hidden, hooks);
    return session.run(argv[0]);
}

}  // namespace vesk::app
