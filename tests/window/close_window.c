/* Asks the window whose title starts with a given text (the title, not the
 * application name GDK gives its hidden leader window) to close, the way a
 * window manager's close button does (WM_DELETE_WINDOW). Waits up to 30 s
 * for the window to appear. Exit 0 when the request was sent. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "x_walk.h"

int main(int argc, char** argv) {
    if (argc != 2) { fprintf(stderr, "usage: close_window TITLE-PREFIX\n"); return 2; }
    Display* d = XOpenDisplay(NULL);
    if (!d) { fprintf(stderr, "no display\n"); return 1; }
    /* Windows come and go while the tree is walked (other tests, GTK's own
     * short-lived windows); a vanished one must not end this helper. */
    ignore_vanished_window_errors();
    Window w = 0;
    for (int i = 0; i < 300 && !w; ++i) {
        w = find_titled_window(d, DefaultRootWindow(d), argv[1]);
        if (!w) usleep(100000);
    }
    if (!w) { fprintf(stderr, "window not found\n"); return 1; }
    sleep(2);  /* let the page load: closing mid-load must also work, but this is the common case */
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XFlush(d);
    XCloseDisplay(d);
    return 0;
}
