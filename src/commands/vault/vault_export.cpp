/*
 * Picks the directory and file name for an export and adds the finished path to a JSON verdict.
 * The directory rests on user_home, which asks the environment first and the password database
 * second.
 */
#include "commands/vault/vault_export.hpp"

#include <cstdlib>
#include <optional>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

#include "core/json_text.hpp"

namespace vesk {

namespace {

std::optional<std::filesystem::path> user_home() {
    // An empty HOME counts as unset; otherwise the export path would become the relative
    // "Downloads".
    if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0') return std::filesystem::path(env);
    // No HOME in the environment: fall back to the password database entry.
    std::string buffer(16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives return value 0 and a null found, so both are tested. pw_dir
    // points into buffer, so the path must be built before buffer is destroyed.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

}  // namespace

Result<std::filesystem::path> export_directory() {
    const auto home = user_home();
    if (!home) return fail("no home dir");
    const auto downloads = *home / "Downloads";
    std::error_code ec;
    // With the error code, a missing or unreadable Downloads yields false and the home directory
    // is used.
    if (std::filesystem::is_directory(downloads, ec)) return downloads;
    return *home;
}

std::string export_file_name(const std::string& handle, std::int64_t unix_seconds) {
    return "vesk-identity-" + handle + "-" + std::to_string(unix_seconds) + ".enc.json";
}

Json with_out_path(Json verdict, const std::filesystem::path& out_path) {
    if (verdict.is_object()) verdict["out_path"] = utf8_lossy(out_path.string());
    return verdict;
}

}  // namespace vesk
