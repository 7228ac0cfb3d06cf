// Pin files (data/pinned/<me>/<peer>.json, the chat tool's schema) and the
// contact list that merges them with the identity file's first-contact pins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace vesk {

/// data/pinned/<me> under `home`; `me` already lower-cased.
std::filesystem::path pinned_dir(const std::filesystem::path& home, const std::string& me);

/// Contact records of `me` (lower-cased), sorted by handle. Never fails:
/// unreadable or malformed files are left out.
Json contact_list(const std::filesystem::path& home, const std::string& me);

/// The pin record a keyserver resolve writes.
Json keyserver_pin_record(const std::string& peer, const std::string& x25519_pub, const std::string& ed25519_pub,
                          const std::string& relay, const std::string& me, std::int64_t accepted_at_ms);

/// Writes `record` pretty-printed as <dir>/<peer>.json, durably and
/// owner-only (core/durable_file.hpp), creating `dir` first. Errors: "mkdir: ",
/// "create: ", "chmod: ", "write: ", "rename: " or "sync folder: " and the system's text.
Result<bool> write_pin_file(const std::filesystem::path& dir, const std::string& peer, const Json& record);

}  // namespace vesk
