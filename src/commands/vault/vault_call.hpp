// Runs one vault tool subcommand and turns its output into the verdict the
// page reads. The password only ever travels on the tool's standard input.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "tools/process_runner.hpp"

namespace vesk {

/// vault.py beside veskchat.py in the veskchat home.
Result<std::filesystem::path> vault_script();

/// The verdict of one finished run: the last stdout line as JSON when there is
/// one (whatever the exit code), else the run record itself with `ok` false
/// and an `error` saying that no verdict came.
Json vault_verdict(const Json& run_record, const std::string& subcommand);

/// vault.py <subcommand> <extra...>, with `password` and a line feed on
/// standard input when given, run by `tools` under each interpreter until one starts.
CmdResult vault_call(const ToolRunner& tools, const std::string& subcommand, const std::vector<std::string>& extra,
                     const std::optional<std::string>& password);

}  // namespace vesk
