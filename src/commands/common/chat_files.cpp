#include "commands/common/chat_files.hpp"

#include "core/regular_file.hpp"

namespace vesk {

// Regular files only, opened without blocking: a FIFO named like a history
// file is skipped instead of stalling the command.
Result<std::string> read_file_bytes(const std::filesystem::path& path) { return read_regular_file(path); }

}  // namespace vesk
