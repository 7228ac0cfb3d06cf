// Runs the desktop application, one instance per session, until it ends.
#pragma once

#include "core/asset_table.hpp"

namespace vesk::app {

/// Initialises GTK and runs the application: the first instance opens the
/// window; a later launch on the same session bus presents that window and
/// returns at once. Returns the process exit status: 0 when the application
/// ended in order (window closed, Ctrl+Q, SIGTERM, SIGINT or SIGHUP, each
/// after the command in flight and the seal of the keys), non-zero (after
/// the start-up failure has been written to standard error) otherwise.
int run_window_app(const AssetTable& assets, int argc, char** argv);

}  // namespace vesk::app
