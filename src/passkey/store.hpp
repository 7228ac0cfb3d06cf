// The passkey store webauthn.json: an allow-list of enrolled public keys and
// the require flag. It holds no secrets but is a trust decision, so it is only
// ever replaced whole, owner-only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vesk {

struct WaCred {
    std::string id;  // base64url, no padding
    std::string name;
    std::int64_t alg = 0;
    std::string cose_hex;
    std::uint64_t counter = 0;
    std::uint64_t created_ts = 0;
    std::uint64_t last_used_ts = 0;
    std::string origin;
    std::string rp_id;
};

struct WaStore {
    std::uint64_t version = 1;
    bool require_passkey = true;
    std::vector<WaCred> credentials;
};

inline constexpr std::size_t kWaSlotLimit = 4;

/// $VESKCHAT_DIR/webauthn.json when that is set and valid UTF-8, else
/// data/webauthn.json under the veskchat home, or the home-discovery error.
Result<std::filesystem::path> wa_store_path();

/// The store at `path`; the default store when the file is missing,
/// unreadable, not JSON, or any member is missing or mistyped.
WaStore wa_load(const std::filesystem::path& path);

/// Replaces the file atomically with the pretty-printed store, mode 0600.
Result<std::monostate> wa_save(const std::filesystem::path& path, const WaStore& store);

/// The store's text exactly as written: members in their fixed order, two-space indent.
std::string wa_store_text(const WaStore& store);

}  // namespace vesk
