/*
 * Splits text into words and decides which handles are acceptable, working byte by byte on ASCII
 * rules alone.
 */
#include "commands/vault/vault_words.hpp"

namespace vesk {

namespace {
// Spelled out because std::isspace follows the locale and is undefined for negative char values,
// which bytes above 0x7F can be.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        // Trailing blanks leave start at the end of the text: "a b " enters the loop a third time,
        // and this test stops an empty third word.
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

std::optional<std::string> account_handle(std::string_view raw) {
    // Normalised before the check, so " Bob.1 " passes as "bob.1" while "bo b" is refused.
    std::string handle = lower_ascii(trim_ascii_space(raw));
    if (handle.empty()) return std::nullopt;
    for (char c : handle) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
        if (!allowed) return std::nullopt;
    }
    return handle;
}

bool usable_file_component(std::string_view handle) {
    return !handle.empty() && handle.find('/') == std::string_view::npos &&
           handle.find('\0') == std::string_view::npos;
}

}  // namespace vesk
