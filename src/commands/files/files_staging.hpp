// Files dropped or pasted into a conversation that name no path of their own
// (a browser's image, a file from another program): their bytes are written
// to a private folder so that the file row can send them by path, as it sends
// any other file. The user still presses send.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "bridge/args.hpp"
#include "core/result.hpp"

namespace vesk {

/// The largest file staged: what an inline picture of the chat may be.
inline constexpr std::size_t kMaxStagedBytes = 4 * 1024 * 1024;
/// The longest staged name kept, in bytes, before the unique prefix.
inline constexpr std::size_t kMaxStagedNameBytes = 120;
/// Staged files older than this are removed on the next stage.
inline constexpr std::chrono::hours kStagedMaxAge{24};

/// A dropped file's name made safe as one file name: path separators and
/// control characters become "_", leading dots are dropped (no "..", no
/// hidden file), it is cut to kMaxStagedNameBytes at a character boundary,
/// and an empty result is "attachment".
std::string staged_name(std::string_view name);

/// Removes the regular files directly in `folder` last written before
/// `now - kStagedMaxAge`; links, folders and everything outside are left
/// alone. Returns how many were removed.
std::size_t remove_stale_staged(const std::filesystem::path& folder, std::filesystem::file_time_type now);

/// Makes `folder` (mode 0700) if needed, removes stale files in it and writes
/// `bytes` there atomically (mode 0600) under a unique name ending in the
/// sanitised `name`. Returns the new file's path. Empty or oversize bytes are
/// refused with bad_input; nothing is written then.
Result<std::filesystem::path> stage_bytes(const std::filesystem::path& folder, std::string_view name,
                                          std::string_view bytes);

/// The staging folder: "staging" under the chat tool's home.
Result<std::filesystem::path> staging_folder();

/// stage_attachment {name, data (base64)} -> {path}.
CmdResult stage_attachment(const Args& args, const std::filesystem::path& folder);
CmdResult cmd_stage_attachment(const Args& args);

}  // namespace vesk
