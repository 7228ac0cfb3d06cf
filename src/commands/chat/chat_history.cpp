/*
 * Builds the conversation list's row from a scanned history head and checks paging arguments
 * before a folder is read. The history cache calls back for each summary, keeps it with the file's
 * stamp and sorts on its last_ts, while whole reads go the other way, through the cache.
 */
#include "commands/chat/chat_history.hpp"

#include "commands/chat/chat_history_cache.hpp"

namespace vesk {

namespace fs = std::filesystem;

namespace {

// The fallback covers only a missing key or a non-object: a key holding null or an unexpected type
// is returned as it stands.
Json member_or(const Json& object, const char* key, Json fallback) {
    if (!object.is_object()) return fallback;
    const auto it = object.find(key);
    return it != object.end() ? *it : fallback;
}

std::string peer_text(const Json& peer) { return peer.is_string() ? peer.get<std::string>() : std::string(); }

}  // namespace

bool handle_is_path_safe(const std::string& handle) {
    // A NUL would cut the path short in C calls such as stat.
    return !handle.empty() && handle != "." && handle != ".." && handle.find('/') == std::string::npos &&
           handle.find('\0') == std::string::npos;
}

Json conversation_summary(const HistoryHead& head) {
    const Json& last = head.last;
    Json summary{{"peer", peer_text(head.peer)},
                 {"convo_id", head.convo_id},
                 {"count", head.count},
                 {"last_ts", member_or(last, "ts", 0)},
                 {"last_text", member_or(last, "text", "")},
                 {"last_type", member_or(last, "type", "msg")},
                 {"last_dir", member_or(last, "dir", "in")}};
    // A payment's preview is drawn from what the tool recorded, never from
    // its text (which the payer wrote): the cents, and whether the ledger
    // confirmed the transfer.
    if (summary["last_type"] == "payment") {
        const Json cents = member_or(last, "cents", nullptr);
        // 250 is kept, while 2.5 or "250" becomes null.
        summary["last_cents"] = cents.is_number_integer() ? cents : Json(nullptr);
        // Only the JSON boolean true counts; 1 or "true" gives false.
        summary["last_verified"] = member_or(last, "verified", false) == true;
    }
    return summary;
}

Result<std::optional<ThreadPage>> thread_page_of(const std::optional<std::string>& peer,
                                                 std::optional<std::int64_t> limit,
                                                 std::optional<std::int64_t> before) {
    // Success holding no page: the caller then reads the thread whole.
    if (!limit && !before) return std::optional<ThreadPage>();
    if (!peer) return fail(FailureKind::bad_input, "limit and before page a thread: give a peer");
    if (!limit) return fail(FailureKind::bad_input, "before needs a limit");
    if (*limit < 1 || *limit > ThreadPage::kMaxLimit) {
        return fail(FailureKind::bad_input, "limit must be 1 to " + std::to_string(ThreadPage::kMaxLimit));
    }
    if (before && *before < 0) return fail(FailureKind::bad_input, "before must not be negative");
    // With 80 messages, limit 20 and before 50 select indexes 30 to 49; before 0 selects none.
    return std::optional(ThreadPage{*limit, before});
}

CmdResult read_history_dir(const fs::path& dir, const std::optional<std::string>& peer) {
    return process_history_cache().read(dir, peer);
}

}  // namespace vesk
