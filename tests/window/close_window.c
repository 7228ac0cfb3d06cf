/* Asks the window whose title starts with a given text (the title, not the
 * application name GDK gives its hidden leader window) to close, the way a
 * window manager's close button does (WM_DELETE_WINDOW). Waits up to 30 s
 * for the window to appear. Exit 0 when the request was sent. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static Window find(Display* d, Window w, const char* prefix) {
    char* name = NULL;
    XTextProperty prop;
    if (XGetWMName(d, w, &prop) && prop.value) {
        name = (char*)prop.value;
        int match = strncmp(name, prefix, strlen(prefix)) == 0;
        XFree(prop.value);
        if (match) return w;
    }
    Window root, parent, *kids = NULL;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i) found = find(d, kids[i], prefix);
        if (kids) XFree(kids);
    }
    return found;
}

int main(int argc, char** argv) {
    if (argc != 2) { fprintf(stderr, "usage: close_window TITLE-PREFIX\n"); return 2; }
    Display* d = XOpenDisplay(NULL);
    if (!d) { fprintf(stderr, "no display\n"); return 1; }
    Window w = 0;
    for (int i = 0; i < 300 && !w; ++i) {
        w = find(d, DefaultRootWindow(d), argv[1]);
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
