/*
 * Turns the passkey store into JSON text and back. Loading is all or nothing: one missing or
 * mistyped member anywhere makes wa_load return the default store, which requires a passkey and
 * lists no credentials. Saving writes the text to a temporary file in the target's directory,
 * forces it to disk and renames it over the target, so the steps in wa_save must keep their order.
 */
#include "passkey/store.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include "core/regular_file.hpp"
#include <iterator>
#include <optional>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/json_text.hpp"
#include "core/text_rules.hpp"
#include "core/unique_fd.hpp"
#include "tools/tool_homes.hpp"

namespace vesk {

namespace {

using Ordered = nlohmann::ordered_json;

std::optional<std::string> string_member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Only a non-negative integer passes: 5 is accepted, while -1, 5.0 and a quoted 5 give nullopt.
std::optional<std::uint64_t> unsigned_member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

std::optional<WaCred> cred_from(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    WaCred cred;
    auto id = string_member(value, "id");
    auto name = string_member(value, "name");
    auto cose_hex = string_member(value, "cose_hex");
    auto origin = string_member(value, "origin");
    auto rp_id = string_member(value, "rp_id");
    auto counter = unsigned_member(value, "counter");
    auto created = unsigned_member(value, "created_ts");
    auto last_used = unsigned_member(value, "last_used_ts");
    const auto alg = value.find("alg");
    if (!id || !name || !cose_hex || !origin || !rp_id || !counter || !created || !last_used || alg == value.end() ||
        !alg->is_number_integer()) {
        return std::nullopt;
    }
    // alg is kept signed, and a value such as 9223372036854775808 would turn negative in the
    // conversion, so it is refused first.
    if (alg->is_number_unsigned() && alg->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return WaCred{*id, *name, alg->get<std::int64_t>(), *cose_hex, *counter, *created, *last_used, *origin, *rp_id};
}

std::optional<WaStore> store_from(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    WaStore store;
    const auto version = unsigned_member(value, "version");
    // A version from 0 to 255 is accepted and kept; 256 rejects the whole store.
    if (!version || *version > 255) return std::nullopt;
    store.version = *version;
    const auto require = value.find("require_passkey");
    if (require == value.end() || !require->is_boolean()) return std::nullopt;
    store.require_passkey = require->get<bool>();
    const auto creds = value.find("credentials");
    if (creds == value.end() || !creds->is_array()) return std::nullopt;
    for (const auto& entry : *creds) {
        auto cred = cred_from(entry);
        // One bad entry rejects the whole store rather than being skipped, so a damaged entry does
        // not quietly shorten the allow-list.
        if (!cred) return std::nullopt;
        store.credentials.push_back(std::move(*cred));
    }
    return store;
}

// Reads errno, so call it before anything else that could overwrite it.
std::string system_error() { return std::strerror(errno); }


// Removes the temporary file unless it was renamed into place.
class TempFileGuard {
public:
    explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    ~TempFileGuard() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    // Call once the rename has succeeded; the empty path tells the destructor to leave the file
    // alone.
    void release() { path_.clear(); }

private:
    std::string path_;
};


}  // namespace

Result<std::filesystem::path> wa_store_path() {
    // A value that utf8_lossy would alter is not valid UTF-8 and is passed over for the home
    // directory.
    if (const char* dir = std::getenv("VESKCHAT_DIR"); dir != nullptr && utf8_lossy(dir) == dir) {
        return std::filesystem::path(dir) / "webauthn.json";
    }
    auto home = veskchat_home();
    if (!home) return fail(home.error());
    return *home / "data" / "webauthn.json";
}

WaStore wa_load(const std::filesystem::path& path) {
    // Regular files only, opened without blocking: a FIFO in its place reads as no store.
    const auto text = read_regular_file(path);
    if (!text) return WaStore{};
    const auto parsed = parse_json(*text);
    if (!parsed) return WaStore{};
    return store_from(*parsed).value_or(WaStore{});
}

std::string wa_store_text(const WaStore& store) {
    Ordered creds = Ordered::array();
    for (const auto& c : store.credentials) {
        Ordered entry;
        entry["id"] = c.id;
        entry["name"] = c.name;
        entry["alg"] = c.alg;
        entry["cose_hex"] = c.cose_hex;
        entry["counter"] = c.counter;
        entry["created_ts"] = c.created_ts;
        entry["last_used_ts"] = c.last_used_ts;
        entry["origin"] = c.origin;
        entry["rp_id"] = c.rp_id;
        creds.push_back(std::move(entry));
    }
    Ordered root;
    root["version"] = store.version;
    root["require_passkey"] = store.require_passkey;
    root["credentials"] = std::move(creds);
    // With the replace handler, invalid UTF-8 in a name is written as U+FFFD; the default handler
    // would throw.
    return root.dump(2, ' ', false, Ordered::error_handler_t::replace);
}

Result<std::monostate> wa_save(const std::filesystem::path& path, const WaStore& store) {
    std::error_code ec;
    const auto parent = path.parent_path();
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, ec);
        // An existing directory is not an error, so ec is tested and not the return value, which
        // is then false.
        if (ec) return fail("mkdir: " + ec.message());
    }
    const std::string write_error_prefix = "write " + quoted_literal(path.string()) + ": ";
    // A private temporary beside the target, renamed over it: the store is
    // never readable by others and never seen half written.
    std::string temp = path.string() + ".XXXXXX";
    // mkostemp fills in the X characters in place, so from here temp holds the real file name.
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return fail(write_error_prefix + system_error());
    TempFileGuard guard(temp);
    if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) return fail("chmod: " + system_error());
    if (!write_all(fd.get(), wa_store_text(store))) return fail(write_error_prefix + system_error());
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (::fsync(fd.get()) != 0) return fail(write_error_prefix + system_error());
    // close can report a write error that was delayed until now, so it is checked while the old
    // store is still in place.
    if (!fd.close_checked()) return fail(write_error_prefix + system_error());
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(write_error_prefix + system_error());
    guard.release();
    return std::monostate{};
}

}  // namespace vesk
