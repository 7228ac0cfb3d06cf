// The overall time limit of every HTTP call site, in one place.
#pragma once

#include <chrono>

namespace vesk::limits {

using std::chrono::seconds;

inline constexpr seconds kHealthProbe{2};      // each probe of svc_status
inline constexpr seconds kRelayProbe{3};       // relay_probe
inline constexpr seconds kServiceRead{5};      // ledger, market and relay reads; by-handle lookup
inline constexpr seconds kContactKeyLookup{6}; // relay keyserver lookup for contact pins
inline constexpr seconds kLedgerWrite{10};     // top-up, transfer, revoke
inline constexpr seconds kSocialServer{15};    // rerozoz_get, _post, _delete
inline constexpr seconds kMarketBuy{180};      // the market runs the job before it answers

}  // namespace vesk::limits
