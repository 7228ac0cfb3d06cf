// Reading history files without building the whole document: the list needs
// only the peer, the conversation id, the message count and the last message,
// and a thread lookup needs only the peer until the file matches.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vesk {

/// What the conversation list needs from one history file.
struct HistoryHead {
    Json peer;       // the stored value, null when absent
    Json convo_id;   // the stored value, null when absent
    std::size_t count = 0;
    Json last;       // the last message's ts, text, type, dir, cents and verified as far as it has them;
                     // null when msgs is missing, not a list or empty, or the last is no object
};

/// The head of a history file, or nothing when the text is not valid JSON
/// (exactly the files a full parse would refuse).
std::optional<HistoryHead> scan_history_head(std::string_view text);

/// The same head taken from a document already parsed whole, for a caller
/// that needs the whole document anyway.
HistoryHead history_head_of(const Json& document);

/// Where the messages of a history file lie in its text, so that a page of
/// the thread is parsed alone: the byte span of each element of the last
/// top-level "msgs" member (none when that is not a list), and every other
/// top-level member parsed.
struct ThreadLayout {
    Json head;                        // the top-level object without "msgs"
    std::vector<std::size_t> starts;  // where message i begins
    std::vector<std::size_t> ends;    // one past where it ends
};

/// The layout of a text already known to be valid JSON (scan_history_head
/// accepted it); nothing when its top level is not an object.
std::optional<ThreadLayout> scan_thread_layout(std::string_view text);

}  // namespace vesk
