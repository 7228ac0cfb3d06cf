// The passkey store webauthn.json: an allow-list of enrolled public keys and
// the require flag. It holds no secrets but is a trust decision, so it is only
// ever replaced whole, owner-only, and a file that cannot be read is never
// taken for "no passkey": that would open the gate and let the next write
// erase the enrolled keys.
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

/// The store at `path`. No file there: the default store (deleting the file is
/// the way back to password-only unlock). A file that cannot be read, is not
/// JSON, or has a member missing or of the wrong type: the damaged-store
/// failure (wa_damaged_text). Numbers written with a fraction part where
/// whole numbers belong (1767000100.0, 1.5e9) count when they are whole.
Result<WaStore> wa_load(const std::filesystem::path& path);

/// Why the store at `path` is not used, where it is and the way out.
std::string wa_damaged_text(const std::filesystem::path& path, const std::string& reason);

/// Replaces the file durably with the pretty-printed store, mode 0600.
Result<std::monostate> wa_save(const std::filesystem::path& path, const WaStore& store);

/// The store's text exactly as written: members in their fixed order, two-space indent.
std::string wa_store_text(const WaStore& store);

}  // namespace vesk
