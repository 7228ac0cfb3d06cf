// Reading the chat tool's direct-message history files for the conversation
// list and for one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/chat/chat_history_cache.hpp"
#include "commands/chat/chat_history_scan.hpp"
#include "core/result.hpp"

namespace vesk {

/// A handle usable as one path component: not empty, not "." or "..", no
/// slash and no NUL. Anything else names no folder of the tool's tree.
bool handle_is_path_safe(const std::string& handle);

/// The summary of one history file for the conversation list.
Json conversation_summary(const HistoryHead& head);

/// {convos, thread} from the history folder `dir`: every summary newest
/// first when `peer` is nothing, else the last file whose peer matches.
/// Goes through the process's history cache: unchanged files are not read.
CmdResult read_history_dir(const std::filesystem::path& dir, const std::optional<std::string>& peer);

/// The arguments of a thread read that asks for a page, checked: nothing
/// when neither `limit` nor `before` is given (the whole thread), else the
/// page, or the reason it cannot be one.
Result<std::optional<ThreadPage>> thread_page_of(const std::optional<std::string>& peer,
                                                 std::optional<std::int64_t> limit,
                                                 std::optional<std::int64_t> before);

}  // namespace vesk
