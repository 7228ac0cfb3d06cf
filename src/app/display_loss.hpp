// When the display connection is lost (the X server ended, a session ended
// by killing it), GDK 3 prints its message and calls _exit at once, long
// before the session's SIGTERM could arrive: nothing of the app's own end
// runs. This puts a last step in between.
#pragma once

#include <functional>

namespace vesk::app {

/// On an X11 display: when its connection is lost, `last` runs on the main
/// thread (which cannot go back to the loop: nothing of GTK works any more),
/// then the process exits with status 1, as GDK's own handler would. Call
/// once, after GTK has opened the display. Elsewhere (Wayland) nothing is done.
void on_display_lost(std::function<void()> last);

}  // namespace vesk::app
