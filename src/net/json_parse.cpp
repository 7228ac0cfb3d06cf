/*
 * Runs text through the depth-limited parser and returns either the value or the fault's
 * description; the two public functions differ only in whether that description may quote the
 * input.
 */
#include "net/json_parse.hpp"

#include <string>

#include "core/json_depth.hpp"

namespace vesk {

namespace {

Result<Json> parse_with(std::string_view text, bool quote_input) {
    JsonParse parsed = parse_json_bounded(text.begin(), text.end());
    if (parsed.value) return std::move(*parsed.value);
    return fail(quote_input ? std::move(parsed.fault) : without_quoted_input(std::move(parsed.fault)));
}

}  // namespace

Result<Json> parse_json_explained(std::string_view text) { return parse_with(text, true); }

Result<Json> parse_json_quietly(std::string_view text) { return parse_with(text, false); }

}  // namespace vesk
