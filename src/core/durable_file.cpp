#include "core/durable_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/unique_fd.hpp"

namespace vesk {

namespace fs = std::filesystem;

namespace {

using Step = WriteFault::Step;

// Six letters or digits: unpredictable when the system gives random bytes,
// distinct within the process either way.
std::string random_suffix() {
    static constexpr char kSuffixLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned> counter{0};
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        unsigned n = counter.fetch_add(1) ^ (static_cast<unsigned>(::getpid()) << 8U);
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(n & 0xffU);
            n = n * 2654435761U + 1U;
        }
    }
    std::string out;
    for (const unsigned char b : bytes) out += kSuffixLetters[b % (sizeof kSuffixLetters - 1)];
    return out;
}

// A new file beside the target, never through an existing entry or a link.
UniqueFd create_temporary(const fs::path& target, mode_t mode, std::string& temp) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        temp = target.string() + ".tmp-" + random_suffix();
        UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.valid() || errno != EEXIST) return fd;
    }
    return UniqueFd();
}

// Moves the finished temporary file to the target's name: over an old file,
// or only where there is none.
bool move_into_place(const std::string& temp, const fs::path& target, bool replace) {
    if (replace) return ::rename(temp.c_str(), target.c_str()) == 0;
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without exclusive rename: a hard link fails on an existing name too.
    if (::link(temp.c_str(), target.c_str()) != 0) return false;
    ::unlink(temp.c_str());
    return true;
}

// A rename is durable only once the folder's entry for it is on disk.
int sync_folder(const fs::path& target) {
    const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
    UniqueFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return errno;
    if (::fsync(dir.get()) != 0) {
        // Some file systems cannot flush a folder at all; nothing more can be done there.
        if (errno == EINVAL || errno == ENOTSUP) return 0;
        return errno;
    }
    return 0;
}

}  // namespace

std::string WriteFault::system_text() const { return std::strerror(error); }

std::string WriteFault::text() const {
    const char* name = "write";
    switch (step) {
        case Step::create: name = "create"; break;
        case Step::chmod: name = "chmod"; break;
        case Step::write: name = "write"; break;
        case Step::rename: name = "rename"; break;
        case Step::sync_folder: name = "sync folder"; break;
    }
    return std::string(name) + ": " + system_text();
}

std::optional<WriteFault> write_file_durably(const fs::path& target, std::string_view bytes, DurableWrite how) {
    std::string temp;
    UniqueFd fd = create_temporary(target, how.owner_only ? 0600 : 0644, temp);
    if (!fd.valid()) return WriteFault{Step::create, errno};

    const auto abandon = [&](Step step, int error) {
        fd.reset();
        ::unlink(temp.c_str());
        return WriteFault{step, error};
    };
    // The umask may have taken the owner's own bits away; the mode is set, not masked.
    if (how.owner_only && ::fchmod(fd.get(), 0600) != 0) return abandon(Step::chmod, errno);
    if (!write_all(fd.get(), bytes)) return abandon(Step::write, errno);
    if (::fsync(fd.get()) != 0) return abandon(Step::write, errno);
    // Linux releases the descriptor even when close is interrupted, and fsync already succeeded.
    if (!fd.close_checked() && errno != EINTR) return abandon(Step::write, errno);
    if (!move_into_place(temp, target, how.replace)) return abandon(Step::rename, errno);

    if (const int error = sync_folder(target); error != 0) {
        // A new file that may not survive is taken back; a replaced one cannot be.
        if (!how.replace) ::unlink(target.c_str());
        return WriteFault{Step::sync_folder, error};
    }
    return std::nullopt;
}

}  // namespace vesk
