/*
 * Turns stored chat records and ledger receipts into the text, JSON and CSV that exports write.
 * Messages first become Entry values, each holding a display text and a JSON record side by side;
 * transcript_text prints the former and transcript_json collects the latter. Receipts skip that
 * step and go straight to CSV rows. Input members are read through string_member and
 * integer_member, which turn missing or mistyped values into empty ones, so one malformed record
 * does not stop an export. The functions keep no state, though local times depend on the process's
 * time zone.
 */
#include "commands/export/export_format.hpp"

#include <time.h>

#include <array>
#include <cstdio>
#include <limits>
#include <optional>

#include "commands/chat/chat_search.hpp"
#include "core/ascii_text.hpp"
#include "core/json_text.hpp"

namespace vesk::exports {

namespace {

constexpr std::int64_t kMaxSafeInteger = 9007199254740991;  // the page's Number.isSafeInteger bound

// Absent, mistyped and empty all come back as empty text, so callers cannot tell them apart.
// Invalid UTF-8 goes through utf8_lossy here, before the text reaches an entry or a cell.
std::string string_member(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? utf8_lossy(it->get<std::string>()) : std::string();
}

// Accepts integers only: 5 is read, while 5.0 and "5" give nothing.
std::optional<std::int64_t> integer_member(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    // An unsigned value above the signed maximum would turn negative in the conversion below, so
    // it is treated as absent.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    return it->get<std::int64_t>();
}

// Blanks of every kind made one space, trimmed: a memo on one line.
std::string one_line(std::string_view text) {
    std::string out;
    bool blank = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            // A run of blanks is only remembered here and written as one space when another
            // character follows. Blanks at the start leave the flag off and those at the end are
            // never written: "  a \n b " becomes "a b".
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

std::string vesks(std::int64_t cents) { return amount_text(cents) + " Vesks"; }

// Sizes as people read them; the JSON keeps the bytes.
std::string size_text(std::int64_t bytes) {
    // Steps are of 1024: 1 gives "1 byte", 1536 gives "1.5 KB". Callers filter out negative sizes
    // first.
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    std::array<char, 32> buffer{};
    if (bytes < 1024 * 1024) std::snprintf(buffer.data(), buffer.size(), "%.1f KB", static_cast<double>(bytes) / 1024.0);
    else std::snprintf(buffer.data(), buffer.size(), "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return buffer.data();
}

// cents stays empty unless the payment is confirmed, so an unconfirmed amount never reaches the
// export. The memo is filled in either way, but joins the line only when confirmed.
struct Payment {
    bool confirmed = false;
    std::optional<std::int64_t> cents;
    std::string memo;
    std::string line;
};

// The thread's own reading of a payment record (chat_format.js paymentView):
// the user's own payment counts unless the tool marked it unverified; one
// received counts only when the ledger confirmed it.
Payment payment_of(const Json& m, const std::string& peer) {
    Payment p;
    auto cents = integer_member(m, "cents");
    // An amount of zero, below zero or beyond the page's exact integer range is dropped, which
    // makes the payment unconfirmed in both directions below.
    if (cents && (*cents <= 0 || *cents > kMaxSafeInteger)) cents.reset();
    p.memo = one_line(string_member(m, "memo"));
    const std::string tail = p.memo.empty() ? "" : " — " + p.memo;
    std::optional<bool> verified;
    if (m.is_object()) {
        const auto it = m.find("verified");
        if (it != m.end() && it->is_boolean()) verified = it->get<bool>();
    }
    // A missing "verified" equals neither true nor false, and that third state is what separates
    // the directions. With 500 cents and no "verified", a sent payment is confirmed while a
    // received one is only a claim.
    const bool verified_true = verified == true;
    const bool verified_false = verified == false;
    if (string_member(m, "dir") == "out") {
        if (!cents || verified_false) {
            p.line = "You sent a payment — not confirmed by the ledger";
            return p;
        }
        p.confirmed = true;
        p.cents = cents;
        p.line = "You sent " + vesks(*cents) + tail;
        return p;
    }
    std::string payer = string_member(m, "from");
    if (payer.empty()) payer = peer.empty() ? "someone" : peer;
    if (!cents || !verified_true) {
        p.line = payer + " claims a payment — not confirmed by the ledger";
        return p;
    }
    p.confirmed = true;
    p.cents = cents;
    p.line = payer + " sent you " + vesks(*cents) + tail;
    return p;
}

// The word has to come after the first lock sign, and case matters: "🔒 locked" matches, "locked 🔒"
// does not.
bool has_locked_marker(std::string_view text) {
    const auto at = text.find("🔒");
    if (at == std::string_view::npos) return false;
    const std::string_view rest = text.substr(at);
    return rest.find("locked") != std::string_view::npos || rest.find("LOCKED:") != std::string_view::npos;
}

// Members shared by every direct entry and group message. Keeping "ts" in each record matters,
// because transcript_text reads it without checking that it exists.
Json base_record(std::int64_t ts, const std::string& who, const std::string& kind, const std::string& text) {
    return Json{{"ts", ts}, {"time", iso_utc(ts)}, {"from", who}, {"kind", kind}, {"text", text}};
}

// Branches run from the most specific type to the catch-all, and each fills kind, text and record
// together. A record with no type counts as an ordinary message.
Entry direct_entry(const Json& m, const std::string& peer) {
    Entry e;
    // A record without a usable time gets 0, which prints as the start of 1970 and does not drop
    // the message.
    e.ts = integer_member(m, "ts").value_or(0);
    const bool out = string_member(m, "dir") == "out";
    e.who = out ? "you" : "@" + peer;
    const std::string type = m.is_object() && m.contains("type") ? string_member(m, "type") : "msg";
    const std::string text = string_member(m, "text");
    if (type == "payment") {
        const Payment p = payment_of(m, peer);
        const std::string receipt = string_member(m, "receipt_id");
        e.kind = "payment";
        // The receipt id appears only on a confirmed payment, here and in the record, so a mere
        // claim never carries one.
        e.text = "⚡ " + p.line + (p.confirmed ? " (confirmed by the ledger" + (receipt.empty() ? "" : " · receipt " + receipt) + ")" : "");
        e.record = base_record(e.ts, e.who, e.kind, p.line);
        // Values that are not known are written as null and not left out, so every payment object
        // has the same five members.
        e.record["payment"] = Json{{"confirmed", p.confirmed},
                                   {"cents", p.cents ? Json(*p.cents) : Json(nullptr)},
                                   {"amount", p.cents ? Json(amount_text(*p.cents)) : Json(nullptr)},
                                   {"memo", p.memo},
                                   {"receipt_id", p.confirmed && !receipt.empty() ? Json(receipt) : Json(nullptr)}};
        return e;
    }
    if (type == "file-manifest") {
        std::string name = string_member(m, "name");
        if (name.empty()) name = "?";
        const auto size = integer_member(m, "size");
        e.kind = "file";
        e.text = "📄 file: " + name + (size && *size >= 0 ? " (" + size_text(*size) + ")" : "");
        e.record = base_record(e.ts, e.who, e.kind, text);
        Json file{{"name", name}, {"size", size && *size >= 0 ? Json(*size) : Json(nullptr)}};
        // Unlike the size, these two members are left out entirely when the record lacks them.
        for (const char* key : {"sha256", "file_id"}) {
            const std::string value = string_member(m, key);
            if (!value.empty()) file[key] = value;
        }
        e.record["file"] = std::move(file);
        return e;
    }
    // Has to come before the plain message test: a locked text can be stored with type "msg" and
    // would otherwise be exported as an ordinary message.
    if (type == "locked-manifest" || has_locked_marker(text)) {
        e.kind = "locked";
        e.text = text;
        e.record = base_record(e.ts, e.who, e.kind, text);
        return e;
    }
    if (type == "msg") {
        e.kind = "message";
        e.text = text;
        e.record = base_record(e.ts, e.who, e.kind, text);
        return e;
    }
    // Any type not handled above becomes a system line. With no text of its own it shows the type
    // name, and the record keeps the type so that nothing is lost.
    e.kind = "system";
    e.who = "system";
    e.text = "— " + (text.empty() ? type : text);
    e.record = base_record(e.ts, e.who, e.kind, text.empty() ? type : text);
    e.record["type"] = type;
    return e;
}

// Lines of a text for the transcript: CR LF and lone CR are line breaks.
std::vector<std::string> text_lines(std::string_view text) {
    // Starts with one empty line, so the result is never empty and transcript_text may call
    // front() even for an empty text. "a\r\nb" gives two lines, and a trailing break adds an empty
    // last one.
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

}  // namespace

std::vector<Entry> direct_entries(const Json& thread, const std::string& peer) {
    std::vector<Entry> entries;
    if (!thread.is_object()) return entries;
    const auto msgs = thread.find("msgs");
    if (msgs == thread.end() || !msgs->is_array()) return entries;
    entries.reserve(msgs->size());
    // One entry for each element, in stored order. An element that is not an object still gives an
    // empty message from the peer, so the count matches the stored list.
    for (const Json& m : *msgs) entries.push_back(direct_entry(m, peer));
    return entries;
}

// Notices come first, in the order given, since they carry no time by which they could be placed
// among the messages. `me` must already be lower-cased, because only the sender is lowered for the
// comparison.
std::vector<Entry> group_entries(const Json& msgs, const std::vector<std::string>& notices, const std::string& me) {
    std::vector<Entry> entries;
    for (const std::string& notice : notices) {
        Entry e;
        e.who = "system";
        e.kind = "system";
        const std::string text = utf8_lossy(notice);
        e.text = "— " + text;
        // The null time marks a notice; transcript_text prints "(notice)" for it in place of a
        // date.
        e.record = Json{{"ts", nullptr}, {"time", nullptr}, {"from", "system"}, {"kind", "system"}, {"text", text}};
        entries.push_back(std::move(e));
    }
    if (!msgs.is_array()) return entries;
    for (const Json& m : msgs) {
        Entry e;
        e.ts = integer_member(m, "ts").value_or(0);
        const std::string from = string_member(m, "from");
        // With `me` as "bob", a sender "Bob" shows as "you", "Amy" as "@Amy", and a missing sender
        // as "@?".
        e.who = from.empty() ? "@?" : (lower_ascii(from) == me ? "you" : "@" + from);
        e.kind = "message";
        e.text = string_member(m, "text");
        e.record = base_record(e.ts, e.who, e.kind, e.text);
        entries.push_back(std::move(e));
    }
    return entries;
}

std::string transcript_text(const std::string& heading, const std::vector<Entry>& entries) {
    std::string out = heading + "\n\n";
    for (const Entry& e : entries) {
        const std::string when = e.record.is_object() && e.record["ts"].is_null() ? "(notice)" : local_stamp(e.ts);
        const auto lines = text_lines(e.text);
        out += when + "  " + e.who + ": " + lines.front() + "\n";
        // Further lines of a message are indented by four spaces, so text inside a message that
        // looks like a new entry does not start at the margin.
        for (std::size_t i = 1; i < lines.size(); ++i) out += "    " + lines[i] + "\n";
    }
    return out;
}

std::string transcript_json(Json head, const std::vector<Entry>& entries) {
    Json messages = Json::array();
    for (const Entry& e : entries) messages.push_back(e.record);
    head["messages"] = std::move(messages);
    // The replace handler puts a substitute character where a string holds invalid UTF-8; the
    // default handler would throw and lose the export.
    return head.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

namespace {

// The calendar parts of a time in milliseconds (whole seconds, rounded down), in UTC or the local zone.
std::optional<struct tm> calendar_of(std::int64_t ms, bool utc) {
    // Plain division rounds toward zero and would put -1 ms in second 0. This form gives -1 for
    // both -1 and -1000, and 1 for 1999.
    const auto t = static_cast<time_t>(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
    struct tm parts {};
    // The conversion fails when the year does not fit; both callers then return empty text.
    if ((utc ? gmtime_r(&t, &parts) : localtime_r(&t, &parts)) == nullptr) return std::nullopt;
    return parts;
}

}  // namespace

std::string iso_utc(std::int64_t ms) {
    const auto parts = calendar_of(ms, true);
    if (!parts) return "";
    std::array<char, 40> buffer{};
    std::strftime(buffer.data(), buffer.size(), "%Y-%m-%dT%H:%M:%SZ", &*parts);
    return buffer.data();
}

std::string local_stamp(std::int64_t ms) {
    const auto parts = calendar_of(ms, false);
    if (!parts) return "";
    std::array<char, 40> buffer{};
    std::strftime(buffer.data(), buffer.size(), "%Y-%m-%d %H:%M:%S", &*parts);
    // The offset is in seconds east of UTC. Sign and size are split so the remainder stays
    // positive: -12600 prints as -03:30, 19800 as +05:30.
    const long offset = parts->tm_gmtoff;
    const long magnitude = offset < 0 ? -offset : offset;
    std::array<char, 48> zone{};
    std::snprintf(zone.data(), zone.size(), " %c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600, (magnitude % 3600) / 60);
    return std::string(buffer.data()) + zone.data();
}

std::string csv_cell(std::string_view text) {
    std::string cell(text);
    bool quote = false;
    // Spreadsheets may run a cell that begins with one of these characters as a formula. The
    // leading apostrophe makes them take it as text: =1+1 is written as '=1+1 inside quotes.
    if (!cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos) {
        cell.insert(0, "'");
        quote = true;
    }
    if (cell.find_first_of(",\"\r\n") != std::string::npos) quote = true;
    if (!quote) return cell;
    std::string out = "\"";
    for (const char c : cell) {
        // Inside a quoted cell a quote is written twice, so say "hi" becomes "say ""hi""".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string activity_csv(const Json& receipts, const std::set<std::string>& mine) {
    std::string out = "time,direction,counterparty,amount,memo,receipt_id,kind\r\n";
    if (!receipts.is_array()) return out;
    for (const Json& r : receipts) {
        if (!r.is_object()) continue;
        const std::string from = string_member(r, "agent_id");
        const std::string to = string_member(r, "to_agent_id");
        const bool from_mine = mine.contains(from);
        const bool to_mine = mine.contains(to);
        // Receipts between other people's agents are skipped; the ledger's list is not limited to
        // this identity.
        if (!from_mine && !to_mine) continue;
        // The direction is seen from the identity: paid by it is "out", paid to it is "in", and
        // between two of its own agents is "self". For "self" the counterparty is the receiving
        // agent.
        const char* direction = from_mine && to_mine ? "self" : to_mine ? "in" : "out";
        const std::string& counterparty = to_mine && !from_mine ? from : to;
        // actual_cents is used only when "cents" is missing or not an integer; a "cents" of 0 is
        // kept. With neither, the amount cell stays empty.
        auto cents = integer_member(r, "cents");
        if (!cents) cents = integer_member(r, "actual_cents");
        const auto settled = integer_member(r, "settled_at");
        // The order must match the header row above. Each cell passes through csv_cell below, so a
        // comma or line break in a memo cannot shift the columns.
        const std::array<std::string, 7> cells{settled ? iso_utc(*settled) : "",
                                               direction,
                                               counterparty,
                                               cents ? amount_text(*cents) : "",
                                               string_member(r, "memo"),
                                               string_member(r, "receipt_id"),
                                               string_member(r, "kind")};
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) out += ',';
            out += csv_cell(cells[i]);
        }
        out += "\r\n";
    }
    return out;
}

std::string suggested_file_name(std::string_view stem, std::string_view extension, std::int64_t now_ms) {
    std::string name;
    for (const char c : stem) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        // Works byte by byte, so "a/b" becomes "a_b" and a letter of two UTF-8 bytes becomes two
        // underscores. No path separator survives.
        name += plain ? c : '_';
    }
    if (name.empty()) name = "export";
    // A leading dot would make the file hidden on Unix systems.
    if (name.front() == '.') name.front() = '_';
    // The first ten characters of the local stamp are the date, so the name follows the person's
    // own day and not UTC's. If the time cannot be converted, that part is empty.
    return name + "-" + local_stamp(now_ms).substr(0, 10) + "." + std::string(extension);
}

}  // namespace vesk::exports
