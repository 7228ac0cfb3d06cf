// A fresh 12-word phrase from the mnemonic tool, phrasekit/derive.py beside
// the veskchat home.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "tools/process_runner.hpp"

namespace vesk {

/// The phrasekit directory next to the veskchat home, holding derive.py.
Result<std::filesystem::path> phrasekit_dir();

/// The trimmed stdout of a successful run when it is exactly 12 words.
std::optional<std::string> mnemonic_from_run(const Json& run_record);

/// Tries every interpreter, each run by `tools`, until one run yields a 12-word phrase.
CmdResult generate_mnemonic(const ToolRunner& tools);

}  // namespace vesk
