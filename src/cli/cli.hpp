// The headless front-end: `vesk-wallet call COMMAND [ARGS_JSON]` runs one
// host command through the same dispatcher the window uses.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"

namespace vesk::cli {

enum ExitCode : int { kOk = 0, kCommandFailed = 1, kUsage = 2 };

/// True when the arguments ask for the headless front-end rather than the window.
bool wants_cli(const std::vector<std::string>& args);

/// Runs the headless front-end. `args` excludes the program name.
int run_cli(const std::vector<std::string>& args, const Dispatcher& dispatcher, std::ostream& out,
            std::ostream& err);

}  // namespace vesk::cli
