/* What the window tests ask the display, for the application's own tests
 * (app_session.test.mjs), without a window manager:
 *
 *   x_windows count PREFIX        print how many windows have a title starting with PREFIX
 *   x_windows shown PREFIX        print "shown", "hidden" (there but not mapped) or "none"
 *                                 for the first window titled PREFIX
 *   x_windows cover PREFIX        put a window titled "vesk test cover" over the one titled
 *                                 PREFIX, print "ready", keep it until standard input closes
 *   x_windows above PREFIX OTHER  exit 0 when PREFIX's window is stacked above OTHER's, else 1
 *   x_windows ctrl-key PREFIX KEY  give the window titled PREFIX the focus and press Ctrl+KEY
 *                                 (KEY a keysym name such as q) as a keyboard would
 */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <string.h>

#include "x_walk.h"

static const char* kCoverTitle = "vesk test cover";

/* Index of `top` among the root's children, bottom first; -1 if absent. */
static int stacking_index(Display* d, Window top) {
    Window root, parent, *kids = NULL;
    unsigned int n = 0;
    int at = -1;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) {
        for (unsigned int i = 0; i < n; ++i) {
            if (kids[i] == top) at = (int)i;
        }
    }
    if (kids) XFree(kids);
    return at;
}

static int cover(Display* d, const char* prefix) {
    Window target = top_level_of(d, find_titled_window(d, DefaultRootWindow(d), prefix));
    if (!target) { fprintf(stderr, "no window titled %s\n", prefix); return 1; }
    XWindowAttributes at;
    if (!XGetWindowAttributes(d, target, &at)) return 1;
    XSetWindowAttributes set;
    memset(&set, 0, sizeof set);
    set.override_redirect = True;
    Window w = XCreateWindow(d, DefaultRootWindow(d), at.x, at.y, (unsigned)at.width, (unsigned)at.height, 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &set);
    XStoreName(d, w, kCoverTitle);
    XMapRaised(d, w);
    XSync(d, False);
    if (stacking_index(d, w) < stacking_index(d, target)) { fprintf(stderr, "the cover stayed below\n"); return 1; }
    printf("ready\n");
    fflush(stdout);
    char line[64];
    while (fgets(line, sizeof line, stdin)) {
    }
    XDestroyWindow(d, w);
    XSync(d, False);
    return 0;
}

static int ctrl_key(Display* d, const char* prefix, const char* key) {
    Window w = top_level_of(d, find_titled_window(d, DefaultRootWindow(d), prefix));
    const KeySym sym = XStringToKeysym(key);
    if (!w || sym == NoSymbol) { fprintf(stderr, "no window titled %s, or no key %s\n", prefix, key); return 1; }
    /* Real key events (XTest): GTK takes no notice of sent ones. */
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    const unsigned int ctrl = XKeysymToKeycode(d, XK_Control_L), code = XKeysymToKeycode(d, sym);
    XTestFakeKeyEvent(d, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
    XSync(d, False);
    return 0;
}

int main(int argc, char** argv) {
    Display* d = XOpenDisplay(NULL);
    if (!d) { fprintf(stderr, "no display\n"); return 2; }
    ignore_vanished_window_errors();
    int code = 2;
    if (argc == 3 && strcmp(argv[1], "count") == 0) {
        printf("%d\n", count_titled_windows(d, DefaultRootWindow(d), argv[2]));
        code = 0;
    } else if (argc == 3 && strcmp(argv[1], "shown") == 0) {
        const Window w = top_level_of(d, find_titled_window(d, DefaultRootWindow(d), argv[2]));
        XWindowAttributes at;
        if (!w || !XGetWindowAttributes(d, w, &at)) printf("none\n");
        else printf("%s\n", at.map_state == IsViewable ? "shown" : "hidden");
        code = 0;
    } else if (argc == 3 && strcmp(argv[1], "cover") == 0) {
        code = cover(d, argv[2]);
    } else if (argc == 4 && strcmp(argv[1], "above") == 0) {
        const Window a = top_level_of(d, find_titled_window(d, DefaultRootWindow(d), argv[2]));
        const Window b = top_level_of(d, find_titled_window(d, DefaultRootWindow(d), argv[3]));
        code = a && b && stacking_index(d, a) > stacking_index(d, b) ? 0 : 1;
    } else if (argc == 4 && strcmp(argv[1], "ctrl-key") == 0) {
        code = ctrl_key(d, argv[2], argv[3]);
    } else {
        fprintf(stderr, "usage: x_windows count PREFIX | shown PREFIX | cover PREFIX | above PREFIX OTHER | ctrl-key PREFIX KEY\n");
    }
    XCloseDisplay(d);
    return code;
}
