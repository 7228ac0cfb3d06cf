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
 *   x_windows keys PREFIX KEY...  the same for each KEY in turn: a keysym name, with
 *                                 "ctrl+" or "shift+" before it for a combination
 *   x_windows type PREFIX TEXT    type TEXT (printable ASCII) key by key
 *   x_windows click PREFIX X Y BUTTON  press and release mouse BUTTON (1 left, 3 right) at
 *                                 X,Y inside the window titled PREFIX
 */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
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

/* The window titled `prefix`, given the input focus. */
static Window focus_titled(Display* d, const char* prefix) {
    Window w = top_level_of(d, find_titled_window(d, DefaultRootWindow(d), prefix));
    if (!w) { fprintf(stderr, "no window titled %s\n", prefix); return 0; }
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    return w;
}

/* One key (with Ctrl or Shift held when asked) pressed and released. Real key
 * events (XTest): GTK takes no notice of sent ones. */
static int press(Display* d, KeySym sym, int ctrl, int shift) {
    const unsigned int code = XKeysymToKeycode(d, sym);
    if (sym == NoSymbol || code == 0) return 1;
    const unsigned int ctrl_code = XKeysymToKeycode(d, XK_Control_L), shift_code = XKeysymToKeycode(d, XK_Shift_L);
    if (ctrl) XTestFakeKeyEvent(d, ctrl_code, True, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, shift_code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, shift_code, False, CurrentTime);
    if (ctrl) XTestFakeKeyEvent(d, ctrl_code, False, CurrentTime);
    XSync(d, False);
    return 0;
}

/* "ctrl+k", "shift+Tab", "Return": a keysym name after any modifiers. */
static int press_named(Display* d, const char* spec) {
    int ctrl = 0, shift = 0;
    for (;;) {
        if (strncmp(spec, "ctrl+", 5) == 0) { ctrl = 1; spec += 5; }
        else if (strncmp(spec, "shift+", 6) == 0) { shift = 1; spec += 6; }
        else break;
    }
    if (press(d, XStringToKeysym(spec), ctrl, shift)) { fprintf(stderr, "no key %s\n", spec); return 1; }
    return 0;
}

static int keys(Display* d, const char* prefix, int count, char** names) {
    if (!focus_titled(d, prefix)) return 1;
    for (int i = 0; i < count; ++i) {
        if (press_named(d, names[i])) return 1;
    }
    return 0;
}

/* Printable ASCII only: Latin-1 keysyms equal their characters there, and
 * the default keymap puts upper case and most punctuation under Shift. */
static int type_text(Display* d, const char* prefix, const char* text) {
    if (!focus_titled(d, prefix)) return 1;
    for (const unsigned char* c = (const unsigned char*)text; *c; ++c) {
        if (*c < 0x20 || *c > 0x7e) { fprintf(stderr, "cannot type byte 0x%02x\n", *c); return 1; }
        const KeySym sym = (KeySym)*c;
        const KeyCode code = XKeysymToKeycode(d, sym);
        /* Shift when the keysym sits in the keycode's second column. */
        const int shift = code != 0 && XkbKeycodeToKeysym(d, code, 0, 0) != sym;
        if (press(d, sym, 0, shift)) { fprintf(stderr, "no key for '%c'\n", *c); return 1; }
    }
    return 0;
}

static int click(Display* d, const char* prefix, int x, int y, unsigned int button) {
    const Window w = focus_titled(d, prefix);
    if (!w) return 1;
    int rx = 0, ry = 0;
    Window child;
    if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rx, &ry, &child)) return 1;
    XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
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
        char spec[128];
        snprintf(spec, sizeof spec, "ctrl+%s", argv[3]);
        char* one[] = {spec};
        code = keys(d, argv[2], 1, one);
    } else if (argc >= 4 && strcmp(argv[1], "keys") == 0) {
        code = keys(d, argv[2], argc - 3, argv + 3);
    } else if (argc == 4 && strcmp(argv[1], "type") == 0) {
        code = type_text(d, argv[2], argv[3]);
    } else if (argc == 6 && strcmp(argv[1], "click") == 0) {
        code = click(d, argv[2], atoi(argv[3]), atoi(argv[4]), (unsigned int)atoi(argv[5]));
    } else {
        fprintf(stderr, "usage: x_windows count PREFIX | shown PREFIX | cover PREFIX | above PREFIX OTHER | ctrl-key PREFIX KEY\n"
                        "       | keys PREFIX KEY... | type PREFIX TEXT | click PREFIX X Y BUTTON\n");
    }
    XCloseDisplay(d);
    return code;
}
