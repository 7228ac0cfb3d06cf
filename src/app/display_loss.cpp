#include "app/display_loss.hpp"

#include <unistd.h>

#include <utility>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace vesk::app {

namespace {

std::function<void()>& last_step() {
    static std::function<void()> step;
    return step;
}

// Xlib's I/O error handler may not return (Xlib would exit itself).
int lost(Display* /*display*/) {
    static bool running = false;  // a second loss inside the last step exits at once
    if (!running && last_step()) {
        running = true;
        last_step()();
    }
    ::_exit(1);
}

}  // namespace

void on_display_lost(std::function<void()> last) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
    last_step() = std::move(last);
    // One handler per process: this takes GDK's place.
    XSetIOErrorHandler(lost);
}

}  // namespace vesk::app
