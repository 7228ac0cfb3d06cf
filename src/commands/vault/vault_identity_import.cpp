#include "commands/vault/vault_identity_import.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/vault/vault_words.hpp"
#include "core/regular_file.hpp"
#include "core/unique_fd.hpp"
#include "core/json_text.hpp"
#include "net/json_parse.hpp"

namespace vesk {

namespace {

std::string errno_text(int err) { return std::generic_category().message(err); }

constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// A temporary left behind by an interrupted import would block every later one,
// so a stale entry is removed once and creation retried, still exclusively.
int create_exclusive(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), kCreateFlags, 0600);
    if (fd < 0 && errno == EEXIST && ::unlink(path.c_str()) == 0) {
        fd = ::open(path.c_str(), kCreateFlags, 0600);
    }
    return fd;
}

// Copies an identity file about to be replaced to "<handle>.json.replaced-<unix
// seconds>" (a further number when that exists), owner-only: an import over an
// identity must not lose the keys it held. The name does not end in ".json",
// so the copy is never listed as an identity of its own.
Result<bool> keep_replaced(const std::filesystem::path& target) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;  // nothing to lose
    auto old = read_regular_file(target);
    if (!old) return fail("backup: " + old.error());
    const auto stamp = std::to_string(static_cast<long long>(::time(nullptr)));
    const std::string base = target.string() + ".replaced-" + stamp;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        UniqueFd fd(::open(name.c_str(), kCreateFlags, 0600));
        if (!fd.valid()) {
            if (errno == EEXIST) continue;
            return fail("backup: " + errno_text(errno));
        }
        if (!write_all(fd.get(), *old) || ::fsync(fd.get()) != 0 || !fd.close_checked()) {
            const std::string why = "backup: " + errno_text(errno);
            ::unlink(name.c_str());
            return fail(why);
        }
        return true;
    }
    return fail("backup: " + errno_text(EEXIST));
}

}  // namespace

Result<std::filesystem::path> write_owner_only(const std::filesystem::path& target, const std::string& stem,
                                               std::string_view text) {
    const auto temp = target.parent_path() / (stem + ".tmp");
    {
        UniqueFd fd(create_exclusive(temp));
        if (fd.get() < 0) return fail("create: " + errno_text(errno));
        if (!write_all(fd.get(), text)) {
            const std::string why = "write: " + errno_text(errno);
            ::unlink(temp.c_str());
            return fail(why);
        }
        (void)::fsync(fd.get());  // best effort; the rename below is what makes it whole
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail("rename: " + errno_text(err));
    }
    (void)::chmod(target.c_str(), 0600);
    return target;
}

Result<IdentityImport> check_identity_text(std::string_view text) {
    // The text holds private keys: the parser's excerpt of it stays out of the error.
    auto parsed = parse_json_quietly(text);
    if (!parsed) return fail("not valid JSON: " + parsed.error());
    Json identity = std::move(*parsed);
    const auto handle_it = identity.is_object() ? identity.find("handle") : identity.end();
    if (handle_it == identity.end() || !handle_it->is_string()) return fail("identity JSON has no handle");
    const std::string handle = lower_ascii(handle_it->get_ref<const std::string&>());
    if (!usable_file_component(handle)) return fail("invalid handle");
    if (!identity.contains("x25519_priv") && !identity.contains("ed25519_priv")) {
        return fail("refusing: this looks like a PUBLIC-only file (no private key material)");
    }
    // The file's name and its handle must agree, or the tools that read the
    // file by name find an identity that claims another handle.
    identity["handle"] = handle;
    return IdentityImport{handle, std::move(identity)};
}

CmdResult write_identity_file(const IdentityImport& checked, const std::filesystem::path& home) {
    const auto dir = home / "data" / "identities";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("mkdir: " + ec.message());

    const auto target = dir / (checked.handle + ".json");
    if (auto kept = keep_replaced(target); !kept) return fail(kept.error());
    auto written = write_owner_only(target, checked.handle, pretty(checked.identity, 2));
    if (!written) return fail(written.error());
    return Json{{"handle", checked.handle}, {"path", utf8_lossy(written->string())}};
}

}  // namespace vesk
