// Group and invite rules: id and text checks, and reading what the chat tool
// prints (group list lines, notice lines, invite lines) and its transcripts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vesk {

/// The id trimmed and lower-cased when it is 1..64 bytes of ASCII letters,
/// digits and "_"; else "bad group id".
Result<std::string> checked_group_id(std::string_view raw);

/// The text trimmed when it is then 1..4000 UTF-8 bytes; else
/// "message must be 1..4000 chars".
Result<std::string> checked_group_text(std::string_view raw);

/// Group records {group_id, name, creator, members, member_count} from the
/// lines that, trimmed, begin with "grp_".
Json parse_group_lines(std::string_view stdout_text);

/// The trimmed lines that begin with "·".
Json notice_lines(std::string_view stdout_text);

/// One {from, text, ts} per line of the transcript that parses as JSON; an
/// empty array when the file cannot be read.
Json read_group_transcript(const std::filesystem::path& file);

struct InviteLines {
    std::optional<std::string> uri;  // rest of the first line beginning "invite-uri: "
    std::string fingerprint;         // first word after "fingerprint: ", or ""
};

InviteLines parse_invite_lines(std::string_view stdout_text);

/// Where invite_create asks the tool to write the QR image:
/// data/invite_qr/<me>-<ms>.png, with a slash or NUL in the handle (which
/// would leave that folder) replaced by "_".
std::filesystem::path invite_qr_path(const std::filesystem::path& home, const std::string& me_lower,
                                     std::int64_t now_ms);

}  // namespace vesk
