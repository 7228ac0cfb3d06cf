/*
 * Opens a path, checks the type on the open descriptor and reads from that same descriptor to the
 * end. The opening helper yields a bare error number, so callers can tell absence from failure
 * before turning it into text. Two separate helpers locate an open file and compare paths.
 */
#include "core/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace vesk {

namespace fs = std::filesystem;

namespace {

// The descriptor, or the error number of why the entry cannot be read as a regular file.
int open_regular_fd(const fs::path& path, UniqueFd& out) {
    const std::string& name = path.native();
    // c_str() ends at the first NUL, so open would act on a shorter name than the one given.
    if (name.find('\0') != std::string::npos) return ENOENT;
    UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return errno;
    struct stat info {};
    // errno is copied into the return value before fd's destructor closes the descriptor.
    if (::fstat(fd.get(), &info) != 0) return errno;
    if (!S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    out = std::move(fd);
    return 0;
}

}  // namespace

Result<UniqueFd> open_regular(const fs::path& path) {
    UniqueFd fd;
    if (const int error = open_regular_fd(path, fd); error != 0) return fail(std::strerror(error));
    return fd;
}

Result<std::string> read_all(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // An interrupted read delivered no bytes, so repeating it loses nothing.
            if (errno == EINTR) continue;
            return fail(std::strerror(errno));
        }
        if (got == 0) return bytes;
        // A short read is not the end; only a zero count is.
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

Result<std::string> read_regular_file(const fs::path& path) {
    auto fd = open_regular(path);
    if (!fd) return fail(fd.error());
    return read_all(fd->get());
}

Result<std::optional<std::string>> read_regular_file_if_present(const fs::path& path) {
    UniqueFd fd;
    const int error = open_regular_fd(path, fd);
    // ENOTDIR: a file where a folder of the path should be, so no entry can be there either.
    if (error == ENOENT || error == ENOTDIR) return std::optional<std::string>();
    if (error != 0) return fail(std::strerror(error));
    auto text = read_all(fd.get());
    if (!text) return fail(text.error());
    return std::optional<std::string>(std::move(*text));
}

std::optional<fs::path> opened_path(int fd) {
    std::error_code ec;
    fs::path where = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    // A pipe or socket links to text such as "pipe:[123]", which is not absolute.
    if (ec || !where.is_absolute()) return std::nullopt;
    return where;
}

bool path_is_within(const fs::path& path, const fs::path& root) {
    auto c = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++c) {
        if (r->empty()) continue;  // a trailing separator adds an empty last element
        // Whole elements are compared, so /data/ab is not within /data/a: "ab" differs from "a".
        if (c == path.end() || *c != *r) return false;
    }
    return true;
}

}  // namespace vesk
