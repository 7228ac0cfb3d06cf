/* Walking the X window tree of a display that other clients are changing:
 * any window met on the way may be destroyed before it is asked about. */
#ifndef VESK_X_WALK_H
#define VESK_X_WALK_H

#include <X11/Xlib.h>

/* From here on, X errors about a window that no longer exists (BadWindow)
 * are ignored; every other error still ends the process as Xlib's default
 * handler does. */
void ignore_vanished_window_errors(void);

/* The first window at or below `from` whose WM_NAME starts with `prefix`,
 * depth first; 0 when there is none. A window that vanishes during the walk
 * counts as not matching. */
Window find_titled_window(Display* d, Window from, const char* prefix);

/* How many windows at or below `from` have a WM_NAME starting with `prefix`. */
int count_titled_windows(Display* d, Window from, const char* prefix);

/* The child of the root window that holds `w` (the window itself when it is
 * one): what stacking order is decided on. 0 when `w` has vanished. */
Window top_level_of(Display* d, Window w);

#endif
