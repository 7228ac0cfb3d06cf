/*
 * Answers from a history folder by reading its files afresh on each call, keeping no state in
 * between. Each file's head is scanned first; without a peer the heads become sorted summaries,
 * with one a matching file is also parsed whole. Unreadable or malformed files are skipped and a
 * missing folder counts as empty history, but a folder that cannot be opened is an error.
 */
#include "commands/chat_history.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "commands/chat_files.hpp"
#include "commands/chat_text.hpp"
#include "core/json_text.hpp"

namespace vesk {

using chat_text::split_lines;
using chat_text::split_white;
using chat_text::trim_white;

namespace fs = std::filesystem;

namespace {

Json member_or(const Json& object, const char* key, Json fallback) {
    if (!object.is_object()) return fallback;
    const auto it = object.find(key);
    return it != object.end() ? *it : fallback;
}

std::string peer_text(const Json& peer) { return peer.is_string() ? peer.get<std::string>() : std::string(); }

// The sort key: only a JSON integer within the signed 64-bit range counts.
std::int64_t last_ts_key(const Json& summary) {
    const Json& ts = summary["last_ts"];
    // Unsigned must be tested first, because is_number_integer is true for unsigned values too and
    // a large one would not fit the signed type. 9223372036854775808 gives 0 and sorts as if it
    // had no time.
    if (ts.is_number_unsigned()) {
        const auto u = ts.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(u);
    }
    return ts.is_number_integer() ? ts.get<std::int64_t>() : 0;
}



}  // namespace

bool handle_is_path_safe(const std::string& handle) {
    // Only the whole names "." and ".." are refused, so "a..b" passes.
    return !handle.empty() && handle != "." && handle != ".." && handle.find('/') == std::string::npos &&
           handle.find('\0') == std::string::npos;
}

Json conversation_summary(const HistoryHead& head) {
    const Json& last = head.last;
    return Json{{"peer", peer_text(head.peer)},
                {"convo_id", head.convo_id},
                {"count", head.count},
                {"last_ts", member_or(last, "ts", 0)},
                {"last_text", member_or(last, "text", "")},
                {"last_type", member_or(last, "type", "msg")},
                {"last_dir", member_or(last, "dir", "in")}};
}

CmdResult read_history_dir(const fs::path& dir, const std::optional<std::string>& peer) {
    const Json empty{{"convos", Json::array()}, {"thread", nullptr}};
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return empty;
    fs::directory_iterator entries(dir, ec);
    if (ec) return fail("read_dir: " + ec.message());

    const std::optional<std::string> wanted = peer ? std::optional(lower_ascii(*peer)) : std::nullopt;
    Json thread = nullptr;
    std::vector<Json> summaries;
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        // A listing that breaks off is no error: the files seen so far make the answer.
        if (ec) break;
        const fs::path& path = entries->path();
        if (path.extension() != ".json") continue;
        const auto text = read_file_bytes(path);
        if (!text) continue;
        // The scan refuses exactly what a full parse refuses (invalid UTF-8 included).
        const auto head = scan_history_head(*text);
        if (!head) continue;
        if (!wanted) {
            summaries.push_back(conversation_summary(*head));
        } else if (lower_ascii(peer_text(head->peer)) == *wanted) {
            // A later match overwrites an earlier one, so the last in listing order wins.
            if (auto whole = parse_json(*text)) thread = std::move(*whole);
        }
    }
    if (wanted) return Json{{"convos", Json::array()}, {"thread", std::move(thread)}};

    std::stable_sort(summaries.begin(), summaries.end(),
                     [](const Json& a, const Json& b) { return last_ts_key(a) < last_ts_key(b); });
    // Reversing a stable ascending sort also reverses ties: A, B, C with times 5, 9, 5 sort to A,
    // C, B and come out as B, C, A.
    std::reverse(summaries.begin(), summaries.end());
    return Json{{"convos", std::move(summaries)}, {"thread", nullptr}};
}

}  // namespace vesk
