/* The X tree walk of close_window survives windows that vanish under it:
 * asking a destroyed window for its name and children is a BadWindow error,
 * which must neither end the process nor count as a match. Run under Xvfb. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "x_walk.h"

static int failures = 0, passes = 0;

static void check(int ok, const char* what) {
    if (ok) {
        ++passes;
    } else {
        ++failures;
        printf("FAIL: %s\n", what);
    }
}

static Window titled_window(Display* d, Window parent, const char* title) {
    Window w = XCreateSimpleWindow(d, parent, 0, 0, 10, 10, 0, 0, 0);
    XStoreName(d, w, title);
    return w;
}

int main(void) {
    Display* d = XOpenDisplay(NULL);
    if (!d) { fprintf(stderr, "no display: run under xvfb-run\n"); return 1; }
    ignore_vanished_window_errors();
    const Window root = DefaultRootWindow(d);

    const Window live = titled_window(d, root, "x-walk live window");
    const Window gone = titled_window(d, root, "x-walk gone window");
    const Window gone_child = titled_window(d, gone, "x-walk gone child");
    XDestroyWindow(d, gone);
    XSync(d, False);

    /* Starting at windows that no longer exist: nothing found, still running. */
    check(find_titled_window(d, gone, "x-walk") == 0, "a destroyed window is not a match");
    check(find_titled_window(d, gone_child, "x-walk") == 0, "a child destroyed with its parent is not a match");
    /* The walk from the root goes on past them to the live window. */
    check(find_titled_window(d, root, "x-walk live") == live, "the live window is found from the root");
    check(find_titled_window(d, root, "x-walk gone") == 0, "no destroyed window is found from the root");

    /* Other errors are not swallowed: Xlib's default handler still ends the
     * process (in a child, so its exit does not end this test). This
     * connection stays open meanwhile: when a server's last client leaves it
     * resets, and a busy machine's reset refused the child's connection. */
    fflush(stdout); /* nothing buffered here is written twice by the child's exit */
    pid_t child = fork();
    if (child == 0) {
        Display* c = XOpenDisplay(NULL);
        if (!c) _exit(3);
        ignore_vanished_window_errors();
        XCreateSimpleWindow(c, DefaultRootWindow(c), 0, 0, 0, 0, 0, 0, 0); /* zero size: BadValue */
        XSync(c, False);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    XCloseDisplay(d);
    check(WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3,
          "an error other than BadWindow still ends the process");
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3)
        printf("  the child %s %d (3: it could not open the display)\n",
               WIFEXITED(status) ? "exited with" : "died of signal",
               WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    printf("%d passed, %d failed\n", passes, failures);
    return failures == 0 ? 0 : 1;
}
