#include "commands/vault/vault_identity_import.hpp"

#include <cerrno>
#include <ctime>
#include <system_error>

#include <sys/stat.h>

#include "commands/vault/vault_words.hpp"
#include "core/durable_file.hpp"
#include "core/regular_file.hpp"
#include "core/json_text.hpp"
#include "net/json_parse.hpp"

namespace vesk {

namespace {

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
        const auto fault = write_file_durably(name, *old, {.owner_only = true, .replace = false});
        if (!fault) return true;
        if (fault->step == WriteFault::Step::rename && fault->error == EEXIST) continue;
        return fail("backup: " + fault->system_text());
    }
    return fail("backup: " + std::generic_category().message(EEXIST));
}

}  // namespace

Result<std::filesystem::path> write_owner_only(const std::filesystem::path& target, std::string_view text) {
    if (const auto fault = write_file_durably(target, text)) return fail(fault->text());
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
    auto written = write_owner_only(target, pretty(checked.identity, 2));
    if (!written) return fail(written.error());
    return Json{{"handle", checked.handle}, {"path", utf8_lossy(written->string())}};
}

}  // namespace vesk
