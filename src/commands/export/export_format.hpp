// What the exports write: a conversation as a readable transcript and as
// JSON, and the wallet's receipts as CSV. Pure: the bodies in export.cpp read
// the history and the ledger and hand the records in.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vesk::exports {

/// One line of a transcript: when, who, what kind, and what it reads as.
struct Entry {
    std::int64_t ts = 0;
    std::string who;   ///< "you", "@handle", or "system"
    std::string kind;  ///< "message", "payment", "file", "locked" or "system"
    std::string text;  ///< the line as the transcript shows it
    Json record;       ///< the same entry for the JSON variant
};

/// The entries of a direct conversation's history file (its `msgs`), oldest
/// first. A payment reads as the thread shows it: its amount is the cents the
/// chat tool recorded, and only when the ledger confirmed it; the sum written
/// in its text is the payer's and never counts. Files go by name and size;
/// records of any kind the thread does not draw as a message are system lines.
std::vector<Entry> direct_entries(const Json& thread, const std::string& peer);

/// The entries of a group: the notices the page showed (system lines, ahead
/// of the transcript, which gives them no time) and the transcript's
/// {from, text, ts} lines; `me` (lower case) reads as "you".
std::vector<Entry> group_entries(const Json& msgs, const std::vector<std::string>& notices, const std::string& me);

/// The readable transcript: a heading line, then one line per entry with its
/// local date and time; continuation lines of a text are indented. UTF-8.
std::string transcript_text(const std::string& heading, const std::vector<Entry>& entries);

/// The JSON variant: `head` with "messages" (every entry's record) added.
std::string transcript_json(Json head, const std::vector<Entry>& entries);

/// A time as ISO 8601 in UTC, to the second: "2027-01-03T11:06:41Z".
std::string iso_utc(std::int64_t ms);

/// A time in the machine's zone with its offset: "2027-01-03 22:06:41 +11:00".
std::string local_stamp(std::int64_t ms);

/// One CSV cell (RFC 4180): a text a spreadsheet would run as a formula
/// (beginning with =, +, -, @, a tab or a carriage return) gets a leading
/// apostrophe; a cell holding a comma, a double quote, a line break or that
/// apostrophe's cause is quoted, with double quotes doubled.
std::string csv_cell(std::string_view text);

/// Every receipt of `receipts` (the ledger's list) that touches one of
/// `mine`, in the ledger's order, as CSV with a header and CRLF line ends:
/// time, direction (in, out, self), counterparty, amount (Vesks, two
/// decimals, a dot), memo, receipt id, kind.
std::string activity_csv(const Json& receipts, const std::set<std::string>& mine);

/// "<stem>-<local date>.<extension>", with every character of `stem` that
/// is not an ASCII letter, digit, ".", "_" or "-" made "_" (and a leading
/// dot too), so the proposal is always one plain file name.
std::string suggested_file_name(std::string_view stem, std::string_view extension, std::int64_t now_ms);

}  // namespace vesk::exports
