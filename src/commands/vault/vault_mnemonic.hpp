// A fresh 12-word phrase from the mnemonic tool, phrasekit/derive.py beside
// the veskchat home.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace vesk {

/// The phrasekit directory next to the veskchat home, holding derive.py.
Result<std::filesystem::path> phrasekit_dir();

/// The trimmed stdout of a successful run when it is exactly 12 words.
std::optional<std::string> mnemonic_from_run(const Json& run_record);

/// Tries every interpreter until one run yields a 12-word phrase.
CmdResult generate_mnemonic();

}  // namespace vesk
