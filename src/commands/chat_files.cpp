/*
 * Reads a whole file into memory through one descriptor, block by block until read reports the
 * end, and returns either all the bytes or the system's error text, never a partial result.
 */
#include "commands/chat_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/unique_fd.hpp"

namespace vesk {

namespace {

std::string os_error_text(int error) { return std::system_category().message(error); }

}  // namespace

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return fail(os_error_text(errno));
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) return bytes;
        if (n < 0) {
            // A signal interrupted the call before it delivered anything, so the read is repeated.
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace vesk
