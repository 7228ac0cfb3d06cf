// Runs the desktop application until its window is closed.
#pragma once

#include "core/asset_table.hpp"

namespace vesk::app {

/// Initialises GTK, opens the window and runs the event loop. Returns the
/// process exit status: 0 when the window was closed, non-zero (after the
/// start-up failure has been written to standard error) otherwise.
int run_window_app(const AssetTable& assets, int argc, char** argv);

}  // namespace vesk::app
