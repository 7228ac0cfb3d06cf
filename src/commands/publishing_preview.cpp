/*
 * Saves a preview text as a new file below the publishing home and returns its path. The directory
 * is created first, then the file is opened exclusively and written until no bytes are left.
 */
#include "commands/publishing_preview.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace vesk {

namespace {

// Owns one descriptor and closes it on every way out of the scope. A negative value from a failed
// open is held but not closed; copying is barred because two owners would close the same
// descriptor twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_;
};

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
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0) return fail("write preview: " + errno_text(errno));
    while (!text.empty()) {
        // One write may take only part of the text: if 4 of 10 bytes go out, the remaining 6 are
        // sent on the next pass.
        const ssize_t n = ::write(fd.get(), text.data(), text.size());
        if (n < 0) {
            // A signal arrived before any byte was written, so the same range is tried again.
            if (errno == EINTR) continue;
            return fail("write preview: " + errno_text(errno));
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return path;
}

}  // namespace vesk
