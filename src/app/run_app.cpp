#include "app/run_app.hpp"

#include <cstdio>
#include <string>

#include <gtk/gtk.h>

#include "app/main_window.hpp"
#include "bridge/dispatcher.hpp"
#include "core/app_identity.hpp"

namespace vesk::app {

namespace {

int startup_failure(const std::string& reason) {
    std::fprintf(stderr, "error while running %s: %s\n", identity::kProductName, reason.c_str());
    return 1;
}

}  // namespace

int run_window_app(const AssetTable& assets, int argc, char** argv) {
    // The desktop entry is com.corvane.veskwallet.desktop: the Wayland app id
    // (the program name) and the X11 WM_CLASS both carry that identifier, so
    // docks and task bars group the window under the installed entry.
    g_set_prgname(identity::kIdentifier);
    g_set_application_name(identity::kProductName);
    if (!gtk_init_check(&argc, &argv)) return startup_failure("cannot open the display");
    gdk_set_program_class(identity::kIdentifier);
    if (serve_asset(assets, "/index.html") == std::nullopt) return startup_failure("the page is missing from the build");

    auto window = MainWindow::create(assets, host_dispatcher());
    if (!window) return startup_failure(window.error());
    g_signal_connect(window.value()->window(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(GTK_WIDGET(window.value()->window()));
    gtk_main();
    return 0;
}

}  // namespace vesk::app
