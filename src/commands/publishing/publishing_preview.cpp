/*
 * Stores a preview text in a file under the publishing home, named by the caller's millisecond
 * time, and returns its path. The directory is made first, because open creates only the file
 * itself.
 */
#include "commands/publishing/publishing_preview.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "core/unique_fd.hpp"

namespace vesk {

namespace {

std::string errno_text(int err) { return std::generic_category().message(err); }

}  // namespace

Result<std::filesystem::path> write_preview(const std::filesystem::path& publishing_home, std::string_view text,
                                            std::int64_t unix_millis) {
    const auto dir = publishing_home / "data" / "previews";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("mkdir previews: " + ec.message());

    const auto path = dir / ("preview_" + std::to_string(unix_millis) + ".txt");
    // Created new and never through a link, so no other file can be overwritten.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0) return fail("write preview: " + errno_text(errno));
    if (!write_all(fd.get(), text)) return fail("write preview: " + errno_text(errno));
    return path;
}

}  // namespace vesk
