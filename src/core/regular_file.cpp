/*
 * Reads whole files through a descriptor and tells where an open one lies. System faults travel as
 * strerror text in a Result, while opened_path and path_is_within give no reason.
 * read_regular_file keeps the UniqueFd alive during read_all, which neither closes nor rewinds
 * what it is given.
 */
#include "core/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vesk {

namespace fs = std::filesystem;

Result<UniqueFd> open_regular(const fs::path& path) {
    const std::string& name = path.native();
    // c_str() ends at an embedded NUL, so ::open would see a different, shorter name.
    if (name.find('\0') != std::string::npos) return fail(std::strerror(ENOENT));
    UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return fail(std::strerror(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return fail(std::strerror(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
    return fd;
}

Result<std::string> read_all(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(std::strerror(errno));
        }
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

Result<std::string> read_regular_file(const fs::path& path) {
    auto fd = open_regular(path);
    if (!fd) return fail(fd.error());
    return read_all(fd->get());
}

std::optional<fs::path> opened_path(int fd) {
    std::error_code ec;
    fs::path where = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    // Pipes and sockets have link texts such as "pipe:[123]", which are not absolute paths.
    if (ec || !where.is_absolute()) return std::nullopt;
    return where;
}

bool path_is_within(const fs::path& path, const fs::path& root) {
    auto c = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++c) {
        if (r->empty()) continue;  // a trailing separator adds an empty last element
        // Whole elements are compared, so /data/ab is not within /data/a.
        if (c == path.end() || *c != *r) return false;
    }
    return true;
}

}  // namespace vesk
