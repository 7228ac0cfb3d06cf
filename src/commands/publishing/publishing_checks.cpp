/*
 * Brings page values to one normal form by trimming, lower-casing ASCII letters and, for channel
 * ids, refusing characters outside a fixed set.
 */
#include "commands/publishing/publishing_checks.hpp"

#include "core/ascii_text.hpp"

namespace vesk {

std::string publishing_handle(std::string_view raw) { return lower_ascii(trim_ascii_space(raw)); }

std::string publishing_trim(std::string_view raw) { return std::string(trim_ascii_space(raw)); }

Result<std::string> channel_id(std::string_view raw) {
    std::string_view text = trim_ascii_space(raw);
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // Space is not trimmed again after the marks go, so "# dev" keeps its inner space and is
    // refused.
    std::string id = lower_ascii(text);
    if (id.empty()) return fail("bad channel id");
    for (char c : id) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!allowed) return fail("bad channel id");
    }
    return id;
}

}  // namespace vesk
