/*
 * Normalises handles, free text and channel ids before use. The work is done on views by trim, and
 * a string is built only for the result; lower changes just A to Z, so bytes of non-ASCII letters
 * pass through untouched.
 */
#include "commands/publishing_checks.hpp"

namespace vesk {

namespace {

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::string publishing_handle(std::string_view raw) { return lower(trim(raw)); }

std::string publishing_trim(std::string_view raw) { return std::string(trim(raw)); }

Result<std::string> channel_id(std::string_view raw) {
    std::string_view text = trim(raw);
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // "  ##Dev-1 " is "Dev-1" here and becomes "dev-1". A text of nothing but '#' ends up empty
    // and is refused below.
    std::string id = lower(text);
    if (id.empty()) return fail("bad channel id");
    for (char c : id) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!allowed) return fail("bad channel id");
    }
    return id;
}

}  // namespace vesk
