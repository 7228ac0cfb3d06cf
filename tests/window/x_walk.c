/*
 * Searches, counts and climbs the X window tree through synchronous queries, where a failed reply
 * simply means no match or no children. This relies on the error handler being installed first,
 * since Xlib's default one would exit on BadWindow.
 */
#include "x_walk.h"

#include <X11/Xutil.h>
#include <string.h>

static XErrorHandler previous_handler = NULL;

static int on_x_error(Display* d, XErrorEvent* e) {
    /* A window listed by XQueryTree a moment ago may be gone by the time it
     * is asked for its name or children: that is the walk's normal race. */
    if (e->error_code == BadWindow) return 0;
    return previous_handler != NULL ? previous_handler(d, e) : 0;
}

void ignore_vanished_window_errors(void) {
    XErrorHandler old = XSetErrorHandler(on_x_error);
    /* On a second call the old handler is on_x_error itself; saving it would make the handler call
       itself without end on other errors. */
    if (old != on_x_error) previous_handler = old;
}

static int titled(Display* d, Window w, const char* prefix) {
    XTextProperty prop;
    memset(&prop, 0, sizeof prop);
    int match = 0;
    if (XGetWMName(d, w, &prop) && prop.value) {
        match = strncmp((const char*)prop.value, prefix, strlen(prefix)) == 0;
        XFree(prop.value);
    }
    return match;
}

Window find_titled_window(Display* d, Window w, const char* prefix) {
    if (titled(d, w, prefix)) return w;
    Window root, parent, *kids = NULL;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
        /* The loop stops at the first match, so later siblings are not queried. */
        for (unsigned int i = 0; i < n && !found; ++i) found = find_titled_window(d, kids[i], prefix);
    }
    if (kids) XFree(kids);
    return found;
}

int count_titled_windows(Display* d, Window w, const char* prefix) {
    /* Unlike the find, a match does not stop the descent: a matching parent with one matching
       child counts 2. */
    int count = titled(d, w, prefix);
    Window root, parent, *kids = NULL;
    unsigned int n = 0;
    if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
        for (unsigned int i = 0; i < n; ++i) count += count_titled_windows(d, kids[i], prefix);
    }
    if (kids) XFree(kids);
    return count;
}

Window top_level_of(Display* d, Window w) {
    for (;;) {
        Window root, parent, *kids = NULL;
        unsigned int n = 0;
        if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
        if (kids) XFree(kids);
        /* A parent of 0 means w is the root itself, which is returned unchanged. */
        if (parent == root || parent == 0) return w;
        w = parent;
    }
}
