// Small text rules shared by the chat and group commands.
#pragma once

#include "core/ascii_text.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vesk::chat_text {


/// Trims Unicode white space from both ends.
std::string_view trim_white(std::string_view text);

/// The words of `text`, split at runs of Unicode white space.
std::vector<std::string_view> split_white(std::string_view text);

/// Lines split at line feeds, one carriage return before each dropped; a
/// final line feed does not make an empty last line.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace vesk::chat_text
