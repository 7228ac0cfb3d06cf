// Runs the desktop application, one instance per session, until it ends.
#pragma once

#include <functional>

#include "core/asset_table.hpp"

namespace vesk::app {

class MainWindow;

/// For test builds that steer the page (tests/window/app_probe.cpp): called
/// once the window exists, before its page has loaded.
struct AppHooks {
    std::function<void(MainWindow&)> window_made;
};

/// Initialises GTK and runs the application: the first instance opens the
/// window; a later launch on the same session bus presents that window and
/// returns at once. Returns the process exit status: 0 when the application
/// ended in order (window closed, Ctrl+Q, SIGTERM, SIGINT or SIGHUP, each
/// after the command in flight and the seal of the keys), non-zero (after
/// the start-up failure has been written to standard error) otherwise.
/// `hidden` (--hidden, the login autostart): the first instance starts with
/// its window hidden, and a later launch leaves the running window as it is.
int run_window_app(const AssetTable& assets, int argc, char** argv, bool hidden = false,
                   const AppHooks& hooks = {});

}  // namespace vesk::app
