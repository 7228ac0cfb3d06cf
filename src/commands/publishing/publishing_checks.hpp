// Checks and normal forms of the publishing commands' page values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vesk {

/// Trimmed, ASCII lower-cased (handles).
std::string publishing_handle(std::string_view raw);

/// Trimmed (titles, preview texts, post texts, listing ids).
std::string publishing_trim(std::string_view raw);

/// Trimmed, every leading '#' removed, lower-cased; must then be one or more
/// of [a-z0-9_-], else "bad channel id".
Result<std::string> channel_id(std::string_view raw);

/// Why a purchase of `listing_id` at `agreed_cents` must not run, judged on the
/// listings as the tool lists them now (the reduced array); nothing when the
/// listing is on sale at exactly that price. Each refusal says nothing was paid.
std::optional<Failure> listed_price_problem(const Json& listings, std::string_view listing_id,
                                            std::int64_t agreed_cents);

/// A purchase's run as its caller must read it: a run stopped at its time
/// limit, or whose result was lost after it started, may have paid before it
/// was stopped, so its outcome is unknown.
CmdResult purchase_outcome(CmdResult run);

}  // namespace vesk
