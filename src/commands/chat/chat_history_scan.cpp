/*
 * Gets the head of a chat history file, or the byte spans of its messages, without building the
 * message list as a JSON tree. For the head, the JSON parser drives HeadSax, which tells by
 * nesting depth where each value belongs and passes a nested value it wants to TreeBuilder until
 * that value closes. history_head_of picks the same members from a document already in memory.
 * scan_thread_layout steps over the text with Walker and parses only what is left once the
 * messages are cut out; the walk checks no syntax, so the text must already be known to be valid.
 */
#include "commands/chat/chat_history_scan.hpp"

#include "core/json_depth.hpp"
#include "core/json_text.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk {

namespace {

// Builds one JSON value from SAX events.
class TreeBuilder {
public:
    void open_root(bool object) {
        root_ = object ? Json::object() : Json::array();
        // Replaces the whole stack, since one builder serves each captured value in turn.
        stack_.assign(1, &root_);
    }
    void value(Json v) { place(std::move(v)); }
    void open(bool object) { stack_.push_back(place(object ? Json::object() : Json::array())); }
    void key(std::string k) { key_ = std::move(k); }
    // Ends a nested container only; the root's own end is handled by HeadSax::close, which calls
    // take instead.
    void close() { stack_.pop_back(); }
    Json take() { return std::move(root_); }

private:
    // Appends to an open array, or stores under the pending key in an open object. One key is
    // enough, because the value or container it names is placed before a nested key can overwrite
    // it.
    Json* place(Json v) {
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        Json& slot = parent[key_];  // a repeated key keeps its last value, as a full parse does
        slot = std::move(v);
        return &slot;
    }

    Json root_;
    // The path from the root to the innermost open container. The pointers stay valid because only
    // the innermost container grows, so no ancestor moves its elements while a child is open.
    std::vector<Json*> stack_;
    std::string key_;
};

// Tracks nesting and keeps only what the list needs: the peer, the
// conversation id, the message count and the members of the last message that a summary shows.
class HeadSax {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return scalar(Json(nullptr)); }
    bool boolean(bool v) { return scalar(Json(v)); }
    bool number_integer(number_integer_t v) { return scalar(Json(v)); }
    bool number_unsigned(number_unsigned_t v) { return scalar(Json(v)); }
    bool number_float(number_float_t v, const string_t& /*text*/) { return scalar(Json(v)); }
    bool string(string_t& v) { return scalar(Json(std::move(v))); }
    bool binary(binary_t& v) { return scalar(Json::binary(std::move(v))); }

    bool start_object(std::size_t /*size*/) { return open(true); }
    bool start_array(std::size_t /*size*/) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // Depth counts the open containers: in {"msgs":[{"ts":5}]} the key "msgs" arrives at depth 1
    // and "ts" at depth 3. Other keys are dropped unless a capture is running.
    bool key(string_t& k) {
        if (capture_ != nullptr) {
            builder_.key(std::move(k));
        } else if (depth_ == 1) {
            key_ = std::move(k);
        } else if (depth_ == 3 && in_msgs_ && element_is_object_) {
            element_key_ = std::move(k);
        }
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Exception& /*error*/) {
        return false;
    }

    HistoryHead take() {
        // Both conditions matter: a later "msgs" that is empty or no list resets them but leaves
        // old values in fields_. A member stored as an explicit null is kept, while an absent one
        // is left out.
        if (head_.count > 0 && element_is_object_) {
            head_.last = Json::object();
            for (std::size_t i = 0; i < kMessageMembers.size(); ++i) {
                if (fields_[i]) head_.last[kMessageMembers[i]] = std::move(*fields_[i]);
            }
        }
        return std::move(head_);
    }

private:
    // Position i here names fields_[i]. history_head_of repeats the list, and the two must agree
    // for both heads to be the same.
    static constexpr std::array<const char*, 6> kMessageMembers{"ts", "text", "type", "dir", "cents", "verified"};

    void start_element(bool is_object) {
        ++head_.count;
        element_is_object_ = is_object;
        // Without the reset, [{"text":"a"},{"ts":2}] would report the first message's text as part
        // of the last message.
        for (auto& field : fields_) field.reset();
    }

    // Where a value starting at the current depth belongs, or nowhere.
    Json* target_for(bool is_array) {
        if (depth_ == 1 && top_is_object_) {
            if (key_ == "peer") return &head_.peer;
            if (key_ == "convo_id") return &head_.convo_id;
            if (key_ == "msgs") {
                // A repeated "msgs" starts the count afresh, and one that is no list leaves
                // in_msgs_ false, so nothing inside it is counted.
                head_.count = 0;
                element_is_object_ = false;
                in_msgs_ = is_array;
            }
            return nullptr;
        }
        if (depth_ == 3 && in_msgs_ && element_is_object_) {
            for (std::size_t i = 0; i < kMessageMembers.size(); ++i) {
                if (element_key_ == kMessageMembers[i]) return &fields_[i].emplace();
            }
        }
        return nullptr;
    }

    bool scalar(Json v) {
        if (capture_ != nullptr) {
            builder_.value(std::move(v));
        } else if (depth_ == 2 && in_msgs_) {
            // An element that is no object still counts as a message: [1,2] gives a count of 2 and
            // a null last message.
            start_element(false);
        } else if (Json* target = target_for(false)) {
            *target = std::move(v);
        }
        return true;
    }

    bool open(bool object) {
        // Refused like every other reader of outside JSON (core/json_depth.hpp).
        if (static_cast<std::size_t>(depth_) >= kJsonMaxDepth) return false;
        if (capture_ != nullptr) {
            builder_.open(object);
        } else if (depth_ == 0) {
            top_is_object_ = object;
        } else if (depth_ == 2 && in_msgs_) {
            start_element(object);
        } else if (Json* target = target_for(!object)) {
            capture_ = target;
            // Taken before depth_ grows, so close sees this depth again exactly when the captured
            // container itself ends.
            capture_depth_ = depth_;
            builder_.open_root(object);
        }
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        if (capture_ != nullptr) {
            // For "peer":{"a":[1]} capture_depth_ is 1. Closing the inner list brings depth_ to 2,
            // which only pops the builder; closing the object brings it to 1, which delivers the
            // value.
            if (depth_ == capture_depth_) {
                *capture_ = builder_.take();
                capture_ = nullptr;
            } else {
                builder_.close();
            }
        } else if (depth_ == 1 && in_msgs_) {
            // If this stayed set, the elements of a later top-level list would be counted too:
            // {"msgs":[{}],"other":[1,2]} would give 3 instead of 1.
            in_msgs_ = false;
        }
        return true;
    }

    HistoryHead head_;
    int depth_ = 0;
    bool top_is_object_ = false;
    bool in_msgs_ = false;
    bool element_is_object_ = false;
    std::string key_;
    std::string element_key_;
    std::array<std::optional<Json>, kMessageMembers.size()> fields_;
    // Null when nothing is being captured; otherwise it points into this object's own head_ or
    // fields_, so the handler must not be copied or moved during a parse.
    Json* capture_ = nullptr;
    int capture_depth_ = -1;
    TreeBuilder builder_;
};

}  // namespace

std::optional<HistoryHead> scan_history_head(std::string_view text) {
    HeadSax sax;
    // The final true demands that the whole text be consumed, so anything but whitespace after the
    // first value is a failure. Valid JSON whose top level is no object still succeeds, with an
    // empty head.
    if (!Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true)) {
        return std::nullopt;
    }
    return sax.take();
}

HistoryHead history_head_of(const Json& document) {
    HistoryHead head;
    if (!document.is_object()) return head;
    const auto member = [&document](const char* key) {
        const auto it = document.find(key);
        return it != document.end() ? *it : Json();
    };
    head.peer = member("peer");
    head.convo_id = member("convo_id");
    const auto msgs = document.find("msgs");
    if (msgs == document.end() || !msgs->is_array() || msgs->empty()) return head;
    // Set before the last element is examined, so the count holds even when that element is no
    // object.
    head.count = msgs->size();
    const Json& last = msgs->back();
    if (!last.is_object()) return head;
    head.last = Json::object();
    for (const char* key : {"ts", "text", "type", "dir", "cents", "verified"}) {
        if (const auto it = last.find(key); it != last.end()) head.last[key] = *it;
    }
    return head;
}

}  // namespace vesk

namespace vesk {

namespace {

// A structural walk over text that is already valid JSON: only where values
// begin and end matters, so strings are skipped by their escapes and
// containers by their brackets.
class Walker {
public:
    explicit Walker(std::string_view text) : t_(text) {}

    std::size_t ws(std::size_t p) const {
        while (p < t_.size() && (t_[p] == ' ' || t_[p] == '\t' || t_[p] == '\n' || t_[p] == '\r')) ++p;
        return p;
    }
    char at(std::size_t p) const { return p < t_.size() ? t_[p] : '\0'; }

    // Takes the position of the opening quote and returns one past the closing one. A backslash
    // skips the byte after it, so an escaped quote does not end the string.
    std::size_t string_end(std::size_t p) const {
        for (++p; p < t_.size(); ++p) {
            if (t_[p] == '\\') ++p;
            else if (t_[p] == '"') return p + 1;
        }
        return t_.size();
    }

    std::size_t value_end(std::size_t p) const {
        const char c = at(p);
        if (c == '"') return string_end(p);
        if (c == '{' || c == '[') {
            // One counter serves both bracket kinds, which is enough because valid text pairs them
            // correctly. Strings are jumped over whole, so the quoted bracket in ["]",1] does not
            // end the list.
            int depth = 0;
            while (p < t_.size()) {
                const char d = t_[p];
                if (d == '"') {
                    p = string_end(p);
                    continue;
                }
                if (d == '{' || d == '[') ++depth;
                else if ((d == '}' || d == ']') && --depth == 0) return p + 1;
                ++p;
            }
            return p;
        }
        while (p < t_.size() && std::string_view(",]} \t\n\r").find(t_[p]) == std::string_view::npos) ++p;
        return p;
    }

    // A key's text as a full parse reads it: escapes decoded.
    std::string key(std::size_t begin, std::size_t end) const {
        const std::string_view raw = t_.substr(begin, end - begin);
        if (raw.find('\\') == std::string_view::npos) return std::string(raw.substr(1, raw.size() - 2));
        auto decoded = parse_json(raw);
        return decoded && decoded->is_string() ? decoded->get<std::string>() : std::string();
    }

private:
    std::string_view t_;
};

}  // namespace

std::optional<ThreadLayout> scan_thread_layout(std::string_view text) {
    const Walker w(text);
    std::size_t p = w.ws(0);
    if (w.at(p) != '{') return std::nullopt;
    ThreadLayout layout;
    std::optional<std::pair<std::size_t, std::size_t>> msgs;  // the last "msgs" value's span
    for (p = w.ws(p + 1); w.at(p) == '"';) {
        const std::size_t key_end = w.string_end(p);
        const bool is_msgs = w.key(p, key_end) == "msgs";
        const std::size_t value = w.ws(w.ws(key_end) + 1);  // past the colon
        const std::size_t value_end = w.value_end(value);
        if (is_msgs) {
            // A repeated key keeps its last value, as a full parse does.
            msgs.emplace(value, value_end);
            // Cleared even if the new value is no list, so spans of an earlier "msgs" never
            // survive.
            layout.starts.clear();
            layout.ends.clear();
            if (w.at(value) == '[') {
                for (std::size_t q = w.ws(value + 1); q < value_end && w.at(q) != ']';) {
                    const std::size_t end = w.value_end(q);
                    layout.starts.push_back(q);
                    layout.ends.push_back(end);
                    q = w.ws(end);
                    if (w.at(q) == ',') q = w.ws(q + 1);
                }
            }
        }
        p = w.ws(value_end);
        if (w.at(p) == ',') p = w.ws(p + 1);
    }
    std::string rest;
    if (msgs) {
        // Putting null in place of the list keeps the text valid without parsing the messages
        // again: {"peer":"a","msgs":[1,2]} becomes {"peer":"a","msgs":null}. The recorded spans
        // still refer to the original text.
        rest.reserve(text.size() - (msgs->second - msgs->first) + 4);
        rest.append(text.substr(0, msgs->first)).append("null").append(text.substr(msgs->second));
    } else {
        rest.assign(text);
    }
    auto head = parse_json(rest);
    if (!head || !head->is_object()) return std::nullopt;
    head->erase("msgs");
    layout.head = std::move(*head);
    return layout;
}

}  // namespace vesk
