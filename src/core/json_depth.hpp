// One JSON reader for everything the host takes in (services, tools, files,
// the page): nlohmann builds the value through SAX events, a depth count
// refuses nesting past kJsonMaxDepth, and a value count refuses more than
// kJsonMaxValues values. Deeply nested values are what overflow the stack
// later (copies, dumps and destructors recurse), and a built value takes up
// to ten times the memory of its text ("0," becomes a 16-byte element), so
// both limits sit at the door.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "core/result.hpp"

namespace vesk {

/// Deeper than any real reply or file; shallow enough for every recursive walk.
inline constexpr std::size_t kJsonMaxDepth = 256;

/// Far more values than any reply, history or index holds (a conversation of
/// 2,000,000 values is some 200,000 messages), and few enough to keep the
/// built value within a few hundred MiB.
inline constexpr std::size_t kJsonMaxValues = 2'000'000;

/// What the parser says when a value is nested too deep.
std::string json_too_deep_text();

/// What the parser says when a text holds too many values.
std::string json_too_many_values_text();

/// The outcome of one bounded parse: the value, or the parser's description
/// of the fault (with nlohmann's exception id already removed).
struct JsonParse {
    std::optional<Json> value;
    std::string fault;
    bool over_limit = false;  // too deep or too many values: a limit, not a syntax fault
};

/// Hands every event to nlohmann's DOM builder, and stops the parse once the
/// open containers pass kJsonMaxDepth or the values pass kJsonMaxValues.
class BoundedSax {
public:
    explicit BoundedSax(Json& out) : dom_(out, /*allow_exceptions=*/false) {}

    bool null() { return counted() && dom_.null(); }
    bool boolean(bool v) { return counted() && dom_.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return counted() && dom_.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return counted() && dom_.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t& s) { return counted() && dom_.number_float(v, s); }
    bool string(Json::string_t& v) { return counted() && dom_.string(v); }
    bool binary(Json::binary_t& v) { return counted() && dom_.binary(v); }
    bool key(Json::string_t& v) { return dom_.key(v); }
    bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
    bool end_object() { return leave() && dom_.end_object(); }
    bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
    bool end_array() { return leave() && dom_.end_array(); }

    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
        fault_ = ex.what();
        return dom_.parse_error(position, token, ex);
    }

    [[nodiscard]] bool too_deep() const { return too_deep_; }
    [[nodiscard]] bool too_many() const { return too_many_; }
    [[nodiscard]] const std::string& fault() const { return fault_; }

private:
    bool counted() {
        if (++values_ > kJsonMaxValues) {
            too_many_ = true;
            return false;
        }
        return true;
    }
    bool enter() {
        if (++depth_ > kJsonMaxDepth) {
            too_deep_ = true;
            return false;
        }
        return counted();
    }
    bool leave() {
        --depth_;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    std::size_t depth_ = 0;
    std::size_t values_ = 0;
    bool too_deep_ = false;
    bool too_many_ = false;
    std::string fault_;
};

/// The parser's message without nlohmann's "[json.exception.…] " prefix.
std::string without_exception_id(std::string message);

/// Parses [first, last) as one JSON text under both limits. Any input
/// iterator nlohmann accepts will do (a string's, or one fed by a socket).
template <class Iterator>
JsonParse parse_json_bounded(Iterator first, Iterator last) {
    JsonParse out;
    Json value;
    BoundedSax sax(value);
    const bool whole = Json::sax_parse(std::move(first), std::move(last), &sax,
                                       nlohmann::detail::input_format_t::json, /*strict=*/true);
    if (whole) {
        out.value = std::move(value);
    } else if (sax.too_deep() || sax.too_many()) {
        out.over_limit = true;
        out.fault = sax.too_deep() ? json_too_deep_text() : json_too_many_values_text();
    } else {
        out.fault = without_exception_id(sax.fault());
    }
    return out;
}

/// Drops the parser's "; last read: '…'" excerpt, which quotes the input: for
/// texts that may hold keys (identity files, vault verdicts, service replies).
std::string without_quoted_input(std::string fault);

}  // namespace vesk
