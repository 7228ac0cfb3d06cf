#include "commands/chat/chat_search.hpp"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "commands/chat/chat_history.hpp"
#include "commands/common/chat_text.hpp"
#include "commands/groups/groups_lines.hpp"
#include "core/ascii_text.hpp"
#include "core/json_depth.hpp"
#include "core/json_text.hpp"
#include "core/unique_fd.hpp"
#include "tools/tool_homes.hpp"

namespace vesk {

namespace fs = std::filesystem;

namespace {

// ---- UTF-8 and letter case ------------------------------------------------

// The code point starting at text[at] and its length; a byte that starts no
// valid sequence is itself, length 1 (it then folds to itself).
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
    const auto b = static_cast<unsigned char>(text[at]);
    const std::size_t left = text.size() - at;
    const auto cont = [&](std::size_t i) { return (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80; };
    if (b < 0x80) return {b, 1};
    if (b >= 0xC2 && b < 0xE0 && left >= 2 && cont(1)) {
        return {static_cast<char32_t>(((b & 0x1F) << 6) | (text[at + 1] & 0x3F)), 2};
    }
    if (b >= 0xE0 && b < 0xF0 && left >= 3 && cont(1) && cont(2)) {
        const char32_t c = ((b & 0x0F) << 12) | ((text[at + 1] & 0x3F) << 6) | (text[at + 2] & 0x3F);
        if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) return {c, 3};
    }
    if (b >= 0xF0 && b < 0xF5 && left >= 4 && cont(1) && cont(2) && cont(3)) {
        const char32_t c = ((b & 0x07) << 18) | ((text[at + 1] & 0x3F) << 12) | ((text[at + 2] & 0x3F) << 6) |
                           (text[at + 3] & 0x3F);
        if (c >= 0x10000 && c <= 0x10FFFF) return {c, 4};
    }
    return {0xFFFFFFFF, 1};  // not UTF-8: copied as the byte it is
}

void encode(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Upper case of an alternating pair (even code point upper, odd lower) within [first, last].
bool pair_upper_even(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last && c % 2 == 0; }
bool pair_upper_odd(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last && c % 2 == 1; }

// Simple lower-case mapping; where a letter has two lower forms (σ/ς, s/ſ)
// both meet in one.
char32_t fold_letter(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c < 0x100) return (c >= 0xC0 && c <= 0xDE && c != 0xD7) ? c + 32 : c;
    if (c < 0x180) {
        if (c == 0x130) return 'i';
        if (c == 0x178) return 0xFF;
        if (c == 0x17F) return 's';
        if (pair_upper_even(c, 0x100, 0x137) || pair_upper_odd(c, 0x139, 0x148) || pair_upper_even(c, 0x14A, 0x177) ||
            pair_upper_odd(c, 0x179, 0x17E)) {
            return c + 1;
        }
        return c;
    }
    if (c >= 0x370 && c < 0x400) {
        if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
        if (c == 0x386) return 0x3AC;
        if (c >= 0x388 && c <= 0x38A) return c + 37;
        if (c == 0x38C) return 0x3CC;
        if (c == 0x38E || c == 0x38F) return c + 63;
        if (c == 0x3C2) return 0x3C3;
        return c;
    }
    if (c >= 0x400 && c < 0x530) {
        if (c <= 0x40F) return c + 80;
        if (c <= 0x42F) return c + 32;
        if (c == 0x4C0) return 0x4CF;
        if (pair_upper_even(c, 0x460, 0x481) || pair_upper_even(c, 0x48A, 0x4BF) || pair_upper_odd(c, 0x4C1, 0x4CE) ||
            pair_upper_even(c, 0x4D0, 0x52F)) {
            return c + 1;
        }
        return c;
    }
    if (c >= 0x531 && c <= 0x556) return c + 48;
    if (c >= 0x1E00 && c <= 0x1EFF) {
        if (c == 0x1E9E) return 0xDF;
        if (pair_upper_even(c, 0x1E00, 0x1E95) || pair_upper_even(c, 0x1EA0, 0x1EFF)) return c + 1;
        return c;
    }
    if (c == 0x2126) return 0x3C9;
    if (c == 0x212A) return 'k';
    if (c == 0x212B) return 0xE5;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
    return c;
}

// Appends the folded form of `text`.
void fold_into(std::string& out, std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto [c, len] = decode_at(text, at);
        const auto b = static_cast<unsigned char>(text[at]);
        if (b < 0x80) {
            out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
        } else if (c == 0xFFFFFFFF) {
            out += text[at];
        } else {
            encode(out, fold_letter(c));
        }
        at += len;
    }
}

// The byte offset in `text` whose folded prefix is `folded_at` bytes long.
std::size_t original_offset(std::string_view text, std::size_t folded_at) {
    std::size_t folded = 0;
    std::string scratch;
    std::size_t at = 0;
    while (at < text.size() && folded < folded_at) {
        const auto [c, len] = decode_at(text, at);
        scratch.clear();
        fold_into(scratch, text.substr(at, len));
        folded += scratch.size();
        at += len;
    }
    return at;
}

// How many UTF-16 units the page's string needs for `text`.
std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto [c, len] = decode_at(text, at);
        units += (c != 0xFFFFFFFF && c >= 0x10000) ? 2 : 1;
        at += len;
    }
    return units;
}

std::size_t code_points(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < text.size(); ++n) at += decode_at(text, at).second;
    return n;
}

}  // namespace

// What a file holds that a search can match (a named namespace: the cache of
// the class in the header holds these).
namespace search_index {

enum class Field : std::uint8_t { text, memo, name, amount };

inline const char* field_name(Field field) {
    switch (field) {
        case Field::memo: return "memo";
        case Field::name: return "name";
        case Field::amount: return "amount";
        case Field::text: break;
    }
    return "text";
}

// One message as far as a result shows it.
struct Item {
    std::int64_t ts = 0;
    std::uint32_t index = 0;  // position among the conversation's messages, as the page draws them
    std::string id;           // "" when the message has none (or it is no string)
    std::string who;          // direct: "in" or "out"; group: the sender
    std::string type;         // direct only
    std::optional<std::int64_t> cents;
    bool verified = false;
};

// One searchable field of one message: where its folded form starts in the
// file's folded text, and its own text.
struct Span {
    std::size_t folded_start = 0;
    std::size_t original_start = 0;
    std::size_t original_size = 0;
    std::uint32_t item = 0;
    Field field = Field::text;
};

enum class Kind : std::uint8_t { direct, group };

// Everything indexed of one file.
struct Indexed {
    Kind kind = Kind::direct;
    std::string key;  // direct: the peer as stored; group: the group id
    std::string folded;     // each field folded and followed by a NUL
    std::string originals;  // the fields' own texts, one after another
    std::vector<Span> spans;
    std::vector<Item> items;

    void add_field(std::uint32_t item, Field field, std::string_view text) {
        if (text.empty()) return;
        spans.push_back(Span{folded.size(), originals.size(), text.size(), item, field});
        fold_into(folded, text);
        folded += '\0';
        originals += text;
    }
};

}  // namespace search_index

namespace {

using search_index::Field;
using search_index::Indexed;
using search_index::Item;
using search_index::Kind;
using search_index::Span;

// One message of a direct-message history file, as read by the scanner.
struct ScannedMsg {
    std::int64_t ts = 0;
    std::optional<std::string> id, text, type, dir, memo, name;
    std::optional<std::int64_t> cents;
    bool verified = false;
};

// Reads a history file's peer and the members of each message that a search
// matches or a result shows, without building the document. Repeated keys
// keep their last value, as a full parse does; nesting is bounded like every
// other reader of outside JSON.
class HistorySax {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return scalar(Value{}); }
    bool boolean(bool v) { return scalar(Value::boolean(v)); }
    bool number_integer(number_integer_t v) { return scalar(Value::integral(v)); }
    bool number_unsigned(number_unsigned_t v) {
        // Beyond the signed range a time or an amount is no integer the page can use.
        if (v > static_cast<number_unsigned_t>(INT64_MAX)) return scalar(Value{});
        return scalar(Value::integral(static_cast<std::int64_t>(v)));
    }
    bool number_float(number_float_t /*v*/, const string_t& /*text*/) { return scalar(Value{}); }
    bool string(string_t& v) { return scalar(Value::string(std::move(v))); }
    bool binary(binary_t& /*v*/) { return scalar(Value{}); }

    bool start_object(std::size_t /*size*/) { return open(true); }
    bool start_array(std::size_t /*size*/) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& k) {
        if (depth_ == 1) key_ = std::move(k);
        else if (depth_ == 3 && in_msgs_ && element_is_object_) member_ = std::move(k);
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Exception& /*error*/) {
        return false;
    }

    std::optional<std::string> peer;
    std::vector<ScannedMsg> msgs;

private:
    struct Value {
        std::string text;
        bool is_text = false;
        bool is_int = false;
        bool is_bool = false;
        bool flag = false;
        std::int64_t integer = 0;

        static Value boolean(bool v) {
            Value out;
            out.is_bool = true;
            out.flag = v;
            return out;
        }
        static Value integral(std::int64_t v) {
            Value out;
            out.is_int = true;
            out.integer = v;
            return out;
        }
        static Value string(std::string v) {
            Value out;
            out.is_text = true;
            out.text = std::move(v);
            return out;
        }
    };

    static std::optional<std::string> text_of(Value& v) {
        return v.is_text ? std::optional(std::move(v.text)) : std::nullopt;
    }

    void member(Value v) {
        ScannedMsg& m = msgs.back();
        if (member_ == "ts") m.ts = v.is_int ? v.integer : 0;
        else if (member_ == "id") m.id = text_of(v);
        else if (member_ == "text") m.text = text_of(v);
        else if (member_ == "type") m.type = text_of(v);
        else if (member_ == "dir") m.dir = text_of(v);
        else if (member_ == "memo") m.memo = text_of(v);
        else if (member_ == "name") m.name = text_of(v);
        else if (member_ == "cents") m.cents = v.is_int ? std::optional(v.integer) : std::nullopt;
        else if (member_ == "verified") m.verified = v.is_bool && v.flag;
    }

    void top_member(Value v, bool is_array) {
        if (key_ == "peer") peer = text_of(v);
        if (key_ == "msgs") {
            msgs.clear();
            in_msgs_ = is_array;
        }
    }

    bool scalar(Value v) {
        if (depth_ == 1 && top_is_object_) top_member(std::move(v), false);
        else if (depth_ == 2 && in_msgs_) start_element(false);
        else if (depth_ == 3 && in_msgs_ && element_is_object_) member(std::move(v));
        return true;
    }

    void start_element(bool is_object) {
        msgs.emplace_back();
        element_is_object_ = is_object;
    }

    bool open(bool object) {
        if (static_cast<std::size_t>(depth_) >= kJsonMaxDepth) return false;
        if (depth_ == 0) top_is_object_ = object;
        else if (depth_ == 1 && top_is_object_) top_member(Value{}, !object);
        else if (depth_ == 2 && in_msgs_) start_element(object);
        else if (depth_ == 3 && in_msgs_ && element_is_object_) member(Value{});  // a member that is no scalar
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        if (depth_ == 1 && in_msgs_) in_msgs_ = false;
        return true;
    }

    int depth_ = 0;
    bool top_is_object_ = false;
    bool in_msgs_ = false;
    bool element_is_object_ = false;
    std::string key_;
    std::string member_;
};

// A direct conversation: its payments are found by memo and by the recorded
// amount (never by their text, which the payer wrote and which may claim
// another amount); every other message by its text and its file's name.
std::optional<Indexed> index_direct(std::string_view text) {
    HistorySax sax;
    if (!Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true)) {
        return std::nullopt;
    }
    if (!sax.peer) return std::nullopt;  // no conversation the page could open
    Indexed file;
    file.kind = Kind::direct;
    file.key = std::move(*sax.peer);
    file.items.reserve(sax.msgs.size());
    for (std::size_t i = 0; i < sax.msgs.size(); ++i) {
        ScannedMsg& m = sax.msgs[i];
        const auto at = static_cast<std::uint32_t>(i);
        const bool payment = m.type && *m.type == "payment";
        if (payment) {
            if (m.memo) file.add_field(at, Field::memo, *m.memo);
            if (m.cents) file.add_field(at, Field::amount, amount_text(*m.cents));
        } else {
            if (m.text) file.add_field(at, Field::text, *m.text);
            if (m.name) file.add_field(at, Field::name, *m.name);
        }
        Item& item = file.items.emplace_back();
        item.ts = m.ts;
        item.index = at;
        item.id = m.id.value_or("");
        item.who = m.dir.value_or("in");
        item.type = m.type.value_or("msg");
        if (payment) item.cents = m.cents;
        item.verified = m.verified;
    }
    return file;
}

std::string text_member(const Json& line, const char* key) {
    if (!line.is_object()) return {};
    const auto it = line.find(key);
    return it != line.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A group transcript, counted line by line exactly as veskchat_grecv hands
// it to the page: blank and malformed lines are no message.
Indexed index_group(std::string key, std::string_view text) {
    Indexed file;
    file.kind = Kind::group;
    file.key = std::move(key);
    for (const auto line : chat_text::split_lines(text)) {
        if (chat_text::trim_white(line).empty()) continue;
        const auto value = parse_json(line);
        if (!value) continue;
        const auto at = static_cast<std::uint32_t>(file.items.size());
        std::int64_t ts = 0;
        if (value->is_object()) {
            const auto it = value->find("ts");
            if (it != value->end() && it->is_number_integer()) ts = it->get<std::int64_t>();
        }
        const std::string from = text_member(*value, "from");
        file.add_field(at, Field::text, text_member(*value, "text"));
        Item& item = file.items.emplace_back();
        item.ts = ts;
        item.index = at;
        item.id = text_member(*value, "id");
        item.who = from.empty() ? "?" : from;
    }
    return file;
}

// "group_<id>.jsonl" with an id the group commands accept as it stands.
std::optional<std::string> group_id_of(std::string_view name) {
    constexpr std::string_view kPrefix = "group_";
    constexpr std::string_view kSuffix = ".jsonl";
    if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix)) {
        return std::nullopt;
    }
    const std::string_view id = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    auto checked = checked_group_id(id);
    if (!checked || *checked != id) return std::nullopt;
    return *checked;
}

bool searchable_name(std::string_view name) { return has_json_extension(name) || group_id_of(name).has_value(); }

// Whether the file `name` may be the conversation `within` (a direct file
// names its peer only inside).
bool could_hold(const HistorySearch::Within& within, std::string_view name) {
    const auto group = group_id_of(name);
    if (within.kind == HistorySearch::Within::Kind::group) return group == within.key;
    return !group.has_value();
}

bool holds(const HistorySearch::Within& within, const Indexed& file) {
    if (within.kind == HistorySearch::Within::Kind::group) return file.kind == Kind::group && file.key == within.key;
    return file.kind == Kind::direct && lower_ascii(file.key) == within.key;
}

// ---- Results ----------------------------------------------------------------

constexpr std::size_t kBeforeHit = 40;  // code points of context before a hit
constexpr std::size_t kAfterHit = 80;   // and after it

struct Hit {
    std::int64_t ts = 0;
    const Indexed* file = nullptr;
    const std::string* file_name = nullptr;
    std::uint32_t span = 0;
    std::size_t folded_offset = 0;  // where the hit starts within the span's folded text
};

// The start of the code point `count` code points before `at` (or 0).
std::size_t back_code_points(std::string_view text, std::size_t at, std::size_t count) {
    while (at > 0 && count > 0) {
        --at;
        while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
        --count;
    }
    return at;
}

std::size_t forward_code_points(std::string_view text, std::size_t at, std::size_t count) {
    while (at < text.size() && count > 0) {
        at += decode_at(text, at).second;
        --count;
    }
    return at;
}

// Plain text around the hit, line breaks and tabs as blanks, "…" where cut,
// with the hit's place in the page's string units.
Json snippet_of(std::string_view field, std::size_t hit_start, std::size_t hit_end) {
    const std::size_t from = back_code_points(field, hit_start, kBeforeHit);
    const std::size_t to = forward_code_points(field, hit_end, kAfterHit);
    std::string snippet = from > 0 ? "\u2026" : "";
    const std::size_t lead = snippet.size();
    snippet.append(field.substr(from, to - from));
    for (std::size_t i = lead; i < snippet.size(); ++i) {
        if (snippet[i] == '\n' || snippet[i] == '\r' || snippet[i] == '\t') snippet[i] = ' ';
    }
    if (to < field.size()) snippet += "\u2026";
    const std::string_view s = snippet;
    const std::size_t start = utf16_length(s.substr(0, lead + (hit_start - from)));
    const std::size_t end = start + utf16_length(field.substr(hit_start, hit_end - hit_start));
    return Json{{"snippet", std::move(snippet)}, {"hit", Json::array({start, end})}};
}

Json result_of(const Hit& hit, std::size_t query_folded_size) {
    const Indexed& file = *hit.file;
    const Span& span = file.spans[hit.span];
    const Item& item = file.items[span.item];
    const std::string_view field = std::string_view(file.originals).substr(span.original_start, span.original_size);
    const std::size_t start = original_offset(field, hit.folded_offset);
    const std::size_t end = start + original_offset(field.substr(start), query_folded_size);
    Json out = snippet_of(field, start, end);
    out["index"] = item.index;
    out["id"] = item.id.empty() ? Json(nullptr) : Json(item.id);
    out["ts"] = item.ts;
    out["field"] = field_name(span.field);
    if (file.kind == Kind::group) {
        out["kind"] = "group";
        out["group_id"] = file.key;
        out["from"] = item.who;
    } else {
        out["kind"] = "direct";
        out["peer"] = file.key;
        out["dir"] = item.who;
        out["type"] = item.type;
        if (item.type == "payment") {
            out["cents"] = item.cents ? Json(*item.cents) : Json(nullptr);
            out["verified"] = item.verified;
        }
    }
    return out;
}

// Every message of `file` whose fields hold `query`, the first matching field
// of each (text before name, memo before amount).
void find_in(const Indexed& file, const std::string* name, std::string_view query, std::vector<Hit>& hits) {
    const std::string_view hay = file.folded;
    if (query.empty() || file.spans.empty()) return;
    std::size_t pos = 0;
    while (pos + query.size() <= hay.size()) {
        const void* found = ::memmem(hay.data() + pos, hay.size() - pos, query.data(), query.size());
        if (found == nullptr) return;
        const std::size_t at = static_cast<const char*>(found) - hay.data();
        const auto next = std::upper_bound(file.spans.begin(), file.spans.end(), at,
                                           [](std::size_t p, const Span& s) { return p < s.folded_start; });
        const auto span_at = static_cast<std::uint32_t>((next - file.spans.begin()) - 1);
        const Span& span = file.spans[span_at];
        const std::size_t span_end = next == file.spans.end() ? hay.size() : next->folded_start;
        if (at + query.size() >= span_end) {  // runs into the next field: no hit
            pos = at + 1;
            continue;
        }
        hits.push_back(Hit{file.items[span.item].ts, &file, name, span_at, at - span.folded_start});
        // One result per message: go on after its last field.
        auto after = next;
        while (after != file.spans.end() && after->item == span.item) ++after;
        pos = after == file.spans.end() ? hay.size() : after->folded_start;
    }
}

}  // namespace

std::string search_fold(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    fold_into(out, text);
    return out;
}

std::string amount_text(std::int64_t cents) {
    const bool negative = cents < 0;
    const std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(-(cents + 1)) + 1 : static_cast<std::uint64_t>(cents);
    std::string fraction = std::to_string(magnitude % 100);
    if (fraction.size() < 2) fraction.insert(0, "0");
    return (negative ? "-" : "") + std::to_string(magnitude / 100) + "." + fraction;
}

struct HistorySearch::Folder {
    struct Entry {
        FileStamp stamp;
        bool trusted = false;
        std::uint64_t seen = 0;
        std::optional<search_index::Indexed> index;  // nothing: not valid, too large, or no peer
    };
    std::map<std::string, Entry> files;
    std::uint64_t last_use = 0;
    std::uint64_t listings = 0;
};

HistorySearch::HistorySearch(std::chrono::nanoseconds settle, std::chrono::milliseconds budget)
    : settle_(settle), budget_(budget) {}

HistorySearch::~HistorySearch() = default;

HistorySearch::Folder& HistorySearch::folder_for(const std::string& dir) {
    auto& slot = folders_[dir];
    if (!slot) slot = std::make_unique<Folder>();
    slot->last_use = ++uses_;
    Folder& folder = *slot;
    if (folders_.size() > kFolderBound) {
        const auto oldest = std::min_element(folders_.begin(), folders_.end(), [](const auto& a, const auto& b) {
            return a.second->last_use < b.second->last_use;
        });
        folders_.erase(oldest);
    }
    return folder;
}

CmdResult HistorySearch::search(const fs::path& dir, std::string_view query, std::size_t limit,
                                const std::optional<Within>& within) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + budget_;
    Json answer{{"results", Json::array()}, {"more", false}, {"partial", false}};
    const std::lock_guard lock(mutex_);
    const std::string key = dir.string();
    struct stat dir_stat {};
    if (::stat(dir.c_str(), &dir_stat) != 0 || !S_ISDIR(dir_stat.st_mode)) {
        folders_.erase(key);
        return answer;
    }
    const UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd.valid()) return fail("read_dir: " + std::string(::strerror(errno)));

    Folder& folder = folder_for(key);
    const std::uint64_t listing = ++folder.listings;
    std::vector<std::pair<const std::string*, Folder::Entry*>> listed;
    bool partial = false;
    for (ListedFile& file : list_folder_files(dir_fd.get(), searchable_name)) {
        auto [at, added] = folder.files.try_emplace(std::move(file.name));
        Folder::Entry& entry = at->second;
        entry.seen = listing;
        // A file that cannot hold the one conversation asked for is kept as it was, unread.
        if (within && !could_hold(*within, at->first)) continue;
        if (added || !entry.trusted || !(entry.stamp == file.stamp)) {
            if (Clock::now() >= deadline) {
                // Out of time: this file is looked at by a later search.
                partial = true;
                entry = Folder::Entry{};
                entry.seen = listing;
                continue;
            }
            entry = Folder::Entry{};
            entry.stamp = file.stamp;
            entry.seen = listing;
            if (file.stamp.size > kMaxFileBytes) continue;
            auto loaded = load_folder_file(dir_fd.get(), at->first, settle_);
            if (!loaded) continue;
            entry.stamp = loaded->stamp;
            entry.trusted = loaded->settled;
            if (auto group = group_id_of(at->first)) entry.index = index_group(std::move(*group), loaded->text);
            else entry.index = index_direct(loaded->text);
        }
        if (entry.index) listed.emplace_back(&at->first, &entry);
    }
    std::erase_if(folder.files, [listing](const auto& file) { return file.second.seen != listing; });

    // read_history shows the last file in listing order for a peer; an
    // earlier one with the same peer is never on screen, so it finds nothing.
    std::map<std::string, const std::string*> shown_for_peer;
    for (const auto& [name, entry] : listed) {
        if (entry->index->kind == Kind::direct) shown_for_peer[lower_ascii(entry->index->key)] = name;
    }
    const std::string folded_query = search_fold(query);
    std::vector<Hit> hits;
    for (const auto& [name, entry] : listed) {
        const Indexed& file = *entry->index;
        if (file.kind == Kind::direct && shown_for_peer[lower_ascii(file.key)] != name) continue;
        if (within && !holds(*within, file)) continue;
        find_in(file, name, folded_query, hits);
    }
    const auto newer = [](const Hit& a, const Hit& b) {
        if (a.ts != b.ts) return a.ts > b.ts;
        if (*a.file_name != *b.file_name) return *a.file_name < *b.file_name;
        return a.file->spans[a.span].item > b.file->spans[b.span].item;
    };
    const std::size_t kept = std::min(limit, hits.size());
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(kept), hits.end(), newer);
    for (std::size_t i = 0; i < kept; ++i) answer["results"].push_back(result_of(hits[i], folded_query.size()));
    answer["more"] = hits.size() > kept;
    answer["partial"] = partial;
    return answer;
}

HistorySearch& process_history_search() {
    static auto* const search = new HistorySearch();
    return *search;
}

CmdResult cmd_search_history(const Args& args) {
    const std::string me = lower_ascii(args.text("me"));
    const std::string query(chat_text::trim_white(args.text("query")));
    const std::int64_t limit = args.integer("limit");
    const std::size_t chars = code_points(query);
    if (chars == 0 || chars > HistorySearch::kMaxQueryChars) {
        return fail(FailureKind::bad_input, "query must be 1..200 characters");
    }
    if (limit < 1 || limit > HistorySearch::kMaxLimit) return fail(FailureKind::bad_input, "limit must be 1..200");
    const auto peer = args.opt_text("peer");
    const auto group = args.opt_text("groupId");
    std::optional<HistorySearch::Within> within;
    if (peer && group) return fail(FailureKind::bad_input, "search one conversation: a peer or a groupId, not both");
    if (peer) {
        if (peer->empty()) return fail(FailureKind::bad_input, "peer must not be empty");
        within = HistorySearch::Within{HistorySearch::Within::Kind::direct, lower_ascii(*peer)};
    } else if (group) {
        auto id = checked_group_id(*group);
        if (!id) return fail(FailureKind::bad_input, id.error());
        within = HistorySearch::Within{HistorySearch::Within::Kind::group, std::move(*id)};
    }
    auto home = veskchat_home();
    if (!home) return fail(home.error());
    // A handle that would climb out of the history folder has no history.
    if (!handle_is_path_safe(me)) return Json{{"results", Json::array()}, {"more", false}, {"partial", false}};
    return process_history_search().search(*home / "data" / "history" / me, query, static_cast<std::size_t>(limit),
                                           within);
}

}  // namespace vesk
