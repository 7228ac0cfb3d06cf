#include "commands/publishing/publishing_checks.hpp"

#include "core/ascii_text.hpp"
#include "tools/process_runner.hpp"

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

namespace {

bool same_cents(const Json& price, std::int64_t cents) {
    if (price.is_number_unsigned()) return cents >= 0 && price.get<std::uint64_t>() == static_cast<std::uint64_t>(cents);
    return price.get<std::int64_t>() == cents;
}

}  // namespace

std::optional<Failure> listed_price_problem(const Json& listings, std::string_view listing_id,
                                            std::int64_t agreed_cents) {
    if (!listings.is_array()) return fail(FailureKind::refused, "could not read the listing — nothing was paid");
    for (const Json& item : listings) {
        if (!item.is_object()) continue;
        const auto id = item.find("listing_id");
        if (id == item.end() || !id->is_string() || id->get<std::string>() != listing_id) continue;
        const auto price = item.find("price_cents");
        if (price == item.end() || !price->is_number_integer()) {
            return fail(FailureKind::refused, "the listing has no readable price — nothing was paid");
        }
        if (!same_cents(*price, agreed_cents)) return fail(FailureKind::refused, "price changed — nothing was paid");
        return std::nullopt;
    }
    return fail(FailureKind::refused, "listing " + std::string(listing_id) + " is not on sale — nothing was paid");
}

CmdResult purchase_outcome(CmdResult run) { return value_moving(std::move(run)); }

}  // namespace vesk
