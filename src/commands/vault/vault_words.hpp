// Small text rules of the account lifecycle: handles and mnemonic words.
#pragma once

#include "core/ascii_text.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {



/// Splits on runs of ASCII white space; no empty words.
std::vector<std::string> split_words(std::string_view text);

/// The account handle trimmed and lower-cased, when it is non-empty and only
/// [a-z0-9_.-]; nothing otherwise.
std::optional<std::string> account_handle(std::string_view raw);

/// True when `handle` can be one file-name component: non-empty, no slash, no NUL.
bool usable_file_component(std::string_view handle);

}  // namespace vesk
