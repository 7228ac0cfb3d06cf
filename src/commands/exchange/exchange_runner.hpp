// Runs the exchange client and turns its run into the command's value or a
// short error text.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "tools/process_runner.hpp"

namespace vesk {

/// The result rule for one finished client run (a run record): the JSON the
/// client printed on success; otherwise the best error text it gave, of kind
/// tool_failed when the client printed no JSON and named no error.
CmdResult exchange_outcome(const Json& run_record);

/// veskx_client.py <args...> from the parent of the exchange home, no standard
/// input, run by `tools`. A client that overruns is killed and never started again.
CmdResult run_exchange(const ToolRunner& tools, const std::vector<std::string>& args, std::chrono::seconds limit);

}  // namespace vesk
