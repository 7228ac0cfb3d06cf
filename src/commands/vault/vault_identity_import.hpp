// Plaintext identity import: a pasted identity JSON becomes
// data/identities/<handle>.json, readable by its owner only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vesk {

/// A pasted identity that passed the checks: its lower-cased handle and the
/// parsed value, written back with that handle and otherwise unchanged.
struct IdentityImport {
    std::string handle;
    Json identity;
};

/// Parses and checks the pasted text: JSON, a string handle usable as a file
/// name, and some private key material.
Result<IdentityImport> check_identity_text(std::string_view text);

/// Writes the identity file under `home` (the veskchat home). Returns {handle, path}.
CmdResult write_identity_file(const IdentityImport& checked, const std::filesystem::path& home);

/// Writes `text` to `target` durably and owner-only (core/durable_file.hpp):
/// the file is never readable by others, never seen half written, and on
/// disk before success is reported. Failures: "create: ", "chmod: ",
/// "write: ", "rename: " or "sync folder: " and the system's text.
Result<std::filesystem::path> write_owner_only(const std::filesystem::path& target, std::string_view text);

}  // namespace vesk
