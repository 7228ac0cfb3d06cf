#include "commands/publishing/publishing_preview.hpp"

#include <string>
#include <system_error>

#include "core/durable_file.hpp"

namespace vesk {

Result<std::filesystem::path> write_preview(const std::filesystem::path& publishing_home, std::string_view text,
                                            std::int64_t unix_millis) {
    const auto dir = publishing_home / "data" / "previews";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("mkdir previews: " + ec.message());

    const auto path = dir / ("preview_" + std::to_string(unix_millis) + ".txt");
    // A new file, never over another one; on a full disk nothing is left under its name.
    if (const auto fault = write_file_durably(path, text, {.owner_only = false, .replace = false})) {
        return fail("write preview: " + fault->system_text());
    }
    return path;
}

}  // namespace vesk
