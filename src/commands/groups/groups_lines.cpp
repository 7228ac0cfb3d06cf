/*
 * Bounds user-supplied group ids and message text before use, and turns what the chat tool prints
 * or stores into JSON records. The readers work line by line and are lenient: a line without the
 * expected prefix, or a transcript line that does not parse, is passed over instead of failing the
 * whole read. The functions share no state and need no call order; only the two checks report
 * failure, so callers of the others see empty results when nothing matched.
 */
#include "commands/groups/groups_lines.hpp"

#include <vector>

#include "commands/common/chat_files.hpp"
#include "commands/common/chat_text.hpp"
#include "commands/groups/group_pages.hpp"
#include "core/json_text.hpp"

namespace vesk {

using chat_text::split_lines;
using chat_text::split_white;
using chat_text::trim_white;

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool group_id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The caller must pass at least one word, since the first becomes the id. "grp_7 Tea Club
// creator=ann members=ann,bob" gives the name "Tea Club", creator "ann" and a member_count of 2.
// Loose words count towards the name only until a non-empty creator has been seen.
Json group_record(const std::vector<std::string_view>& words) {
    std::string creator;
    std::vector<std::string> members;
    std::vector<std::string_view> name_words;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string_view word = words[i];
        if (starts_with(word, "creator=")) {
            creator = std::string(word.substr(8));
        } else if (starts_with(word, "members=")) {
            // A repeated members= word replaces the earlier list instead of adding to it.
            members.clear();
            std::string_view rest = word.substr(8);
            while (!rest.empty()) {
                const std::size_t comma = rest.find(',');
                const std::string_view piece = rest.substr(0, comma);
                if (!piece.empty()) members.emplace_back(piece);
                // This must come before the remove_prefix: npos + 1 wraps to 0, so the last piece
                // would be read again forever.
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
        } else if (creator.empty()) {
            name_words.push_back(word);
        }
    }
    std::string name;
    for (const auto word : name_words) {
        if (!name.empty()) name += ' ';
        name += word;
    }
    // Counted before the list is moved into the record below.
    const std::size_t count = members.size();
    return Json{{"group_id", std::string(words.front())},
                {"name", std::move(name)},
                {"creator", std::move(creator)},
                {"members", std::move(members)},
                {"member_count", count}};
}

}  // namespace

Result<std::string> checked_group_id(std::string_view raw) {
    std::string id = lower_ascii(trim_white(raw));
    if (id.empty() || id.size() > 64) return fail("bad group id");
    for (const char c : id) {
        if (!group_id_char(c)) return fail("bad group id");
    }
    return id;
}

Result<std::string> checked_group_text(std::string_view raw) {
    const std::string_view text = trim_white(raw);
    // The size is in bytes, so 2000 two-byte characters already fill the limit.
    if (text.empty() || text.size() > 4000) return fail("message must be 1..4000 chars");
    return std::string(text);
}

Json parse_group_lines(std::string_view stdout_text) {
    Json groups = Json::array();
    for (const auto line : split_lines(stdout_text)) {
        const std::string_view trimmed = trim_white(line);
        if (!starts_with(trimmed, "grp_")) continue;
        groups.push_back(group_record(split_white(trimmed)));
    }
    return groups;
}

Json notice_lines(std::string_view stdout_text) {
    Json notes = Json::array();
    for (const auto line : split_lines(stdout_text)) {
        const std::string_view trimmed = trim_white(line);
        if (starts_with(trimmed, "\u00b7")) notes.push_back(std::string(trimmed));
    }
    return notes;
}

Json read_group_transcript(const std::filesystem::path& file) {
    Json msgs = Json::array();
    const auto text = read_file_bytes(file);
    if (!text) return msgs;
    // Line by line: a damaged line (malformed JSON or invalid UTF-8) costs only itself.
    for (const auto line : split_lines(*text)) {
        if (trim_white(line).empty()) continue;
        const auto value = parse_json(line);
        if (!value) continue;
        // Only parsing is checked here, so a line holding a bare number or array reaches
        // group_message_of too.
        msgs.push_back(group_message_of(*value));
    }
    return msgs;
}

InviteLines parse_invite_lines(std::string_view stdout_text) {
    InviteLines found;
    bool have_fingerprint = false;
    for (const auto line : split_lines(stdout_text)) {
        // Tested on the untrimmed line, so an indented URI line does not count; 12 is the length
        // of the prefix.
        if (!found.uri && starts_with(line, "invite-uri: ")) found.uri = std::string(line.substr(12));
        const std::string_view trimmed = trim_white(line);
        if (!have_fingerprint && starts_with(trimmed, "fingerprint: ")) {
            have_fingerprint = true;
            const auto words = split_white(trimmed.substr(13));
            if (!words.empty()) found.fingerprint = std::string(words.front());
        }
    }
    return found;
}

std::filesystem::path invite_qr_path(const std::filesystem::path& home, const std::string& me_lower,
                                     std::int64_t now_ms) {
    std::string stem = me_lower;
    // A slash would add a directory level to the path: "a/b" at 1700 becomes "a_b-1700.png".
    for (char& c : stem) {
        if (c == '/' || c == '\0') c = '_';
    }
    return home / "data" / "invite_qr" / (stem + "-" + std::to_string(now_ms) + ".png");
}

}  // namespace vesk
