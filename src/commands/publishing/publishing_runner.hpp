// Runs one publishing tool and turns its run into the command's value or a
// short error text.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "tools/process_runner.hpp"

namespace vesk {

/// The result rule for one finished run (a run record). On exit 0: the JSON
/// the tool printed (pretty multi-line output first, then the last line), or
/// {raw: stdout}. Otherwise the tool's `error`, its stderr, or "rerozoz CLI failed".
CmdResult publishing_outcome(const Json& run_record);

/// `script` (dovovud.py or rivararorovu.py) from the publishing home with
/// `args`, from the home's parent directory, no standard input, run by
/// `tools`. A tool that overruns is killed and never started again.
CmdResult run_publishing(const ToolRunner& tools, const std::string& script, const std::vector<std::string>& args,
                         std::chrono::seconds limit);

}  // namespace vesk
