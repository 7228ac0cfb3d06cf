/*
 * Trims and lower-cases raw text for use as ids and identities, with its own ASCII-only helpers.
 */
#include "commands/exchange_args.hpp"

namespace vesk {

namespace {

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    // Blank text must leave here, since substr throws when its start is npos.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only A to Z change, so the bytes of other UTF-8 characters stay intact.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::string exchange_id(std::string_view raw) { return lower(trim(raw)); }

std::string exchange_identity(std::string_view raw) {
    std::string_view handle = trim(raw);
    while (!handle.empty() && handle.front() == '@') handle.remove_prefix(1);
    return lower(handle);
}

}  // namespace vesk
