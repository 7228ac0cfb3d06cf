/*
 * Builds the contact list from two sources and writes single pin files. For the list, pin files
 * are read first, then the pins inside the identity file are added for handles not yet seen, and
 * the whole is sorted by handle. Both sources are brought to the same record shape, with codes
 * computed from the handle and the two keys. Writing goes through a temporary file that is renamed
 * into place, and each failed step after its creation removes it again.
 */
#include "commands/contacts/contacts_pins.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>
#include <vector>

#include "core/unique_fd.hpp"
#include "commands/common/identity_files.hpp"
#include "commands/identity/identity_codes.hpp"
#include "commands/identity/identity_store.hpp"
#include "core/json_text.hpp"

namespace vesk {

namespace fs = std::filesystem;

namespace {

// The member when present (any JSON value, null included), else the default.
Json member_or(const Json& object, const char* key, Json fallback) {
    const auto it = object.find(key);
    return it != object.end() ? *it : fallback;
}

struct Contact {
    std::string handle;  // the sort key, kept apart from the record
    Json record;
};

// Turns one pin file into a list record. A fingerprint stored as a string is shown as it stands
// and the computed one only fills in for it, while the id code is computed afresh each time.
Contact contact_from_pin_file(const Json& pin) {
    const std::string handle = string_member(pin, "handle");
    auto codes = identity_codes(handle, string_member(pin, "x25519_pub"), string_member(pin, "ed25519_pub"));
    const auto stored = pin.find("fingerprint");
    return {handle,
            Json{{"handle", handle},
                {"fingerprint", (stored != pin.end() && stored->is_string()) ? stored->get<std::string>()
                                                                             : std::move(codes.fingerprint)},
                {"id_code", std::move(codes.code)},
                {"source", member_or(pin, "source", "invite")},
                {"since_ts", member_or(pin, "accepted_at", 0)},
                {"relay", member_or(pin, "relay", "—")}}};
}

// Here the handle is the key under which the pin is stored, not a member of the pin. The
// fingerprint is computed without looking for a stored one, and the relay is shown as a dash.
Contact contact_from_identity_pin(const std::string& handle, const Json& pin) {
    auto codes = identity_codes(handle, string_member(pin, "x25519_pub"), string_member(pin, "ed25519_pub"));
    return {handle,
            Json{{"handle", handle},
                 {"fingerprint", std::move(codes.fingerprint)},
                 {"id_code", std::move(codes.code)},
                 {"source", member_or(pin, "source", "tofu")},
                 {"since_ts", member_or(pin, "pinned_at", 0)},
                 {"relay", "—"}}};
}

// Takes the error number as an argument so that callers can save errno first, before a cleanup
// call changes it.
std::string system_text(int error) { return std::strerror(error); }

}  // namespace

fs::path pinned_dir(const fs::path& home, const std::string& me) { return home / "data" / "pinned" / me; }

// The name check comes first because the name is used twice below, as a folder under the pinned
// pins and as the file name of the identity.
Json contact_list(const fs::path& home, const std::string& me) {
    std::vector<Contact> records;
    // A name that is not one plain path component would list some other folder.
    if (!is_single_component(me)) return Json::array();

    for (const fs::path& entry : json_entries(pinned_dir(home, me))) {
        const auto pin = read_json_file(entry);
        // A file can hold valid JSON that is not an object, such as a list; it is skipped because
        // the record builder looks up members.
        if (pin && pin->is_object()) records.push_back(contact_from_pin_file(*pin));
    }

    // A missing or malformed identity file is no error; the list then holds the pin files'
    // contacts alone.
    const auto identity = read_json_file(identities_dir(home) / (me + ".json"));
    if (identity && identity->is_object()) {
        const auto pins = identity->find("pins");
        if (pins != identity->end() && pins->is_object()) {
            // A pin file outranks the chat tool's first-contact pin of the same peer.
            std::set<std::string> pinned_by_file;
            // The handles come from the records, not from the file names, and are gathered before
            // the loop below adds to the same vector. The comparison is exact, so "Bob" and "bob"
            // count as two peers.
            for (const Contact& contact : records) pinned_by_file.insert(contact.handle);
            for (const auto& [peer, pin] : pins->items()) {
                if (!pin.is_object() || pinned_by_file.count(peer) != 0) continue;
                records.push_back(contact_from_identity_pin(peer, pin));
            }
        }
    }

    // The sort compares bytes, so "Z" comes before "a". Being stable, it keeps records with the
    // same handle in the order they were read.
    std::stable_sort(records.begin(), records.end(),
                     [](const Contact& a, const Contact& b) { return a.handle < b.handle; });
    // Started as an array so that no contacts gives [] and not null.
    Json list = Json::array();
    for (Contact& contact : records) list.push_back(std::move(contact.record));
    return list;
}

Json keyserver_pin_record(const std::string& peer, const std::string& x25519_pub, const std::string& ed25519_pub,
                          const std::string& relay, const std::string& me, std::int64_t accepted_at_ms) {
    // The fingerprint is computed from the same handle and keys that are stored beside it, so the
    // three agree. The creation time is null because this pin does not come from an invite.
    return Json{{"v", 1},
                {"handle", peer},
                {"x25519_pub", x25519_pub},
                {"ed25519_pub", ed25519_pub},
                {"fingerprint", fingerprint(peer, x25519_pub, ed25519_pub)},
                {"source", "code"},
                {"relay", relay},
                {"invite_created_ts", nullptr},
                {"accepted_at", accepted_at_ms},
                {"accepted_by", me}};
}

Result<bool> write_pin_file(const fs::path& dir, const std::string& peer, const Json& record) {
    std::error_code ec;
    // A folder that already exists is not an error here, so a second pin takes the same path as
    // the first.
    fs::create_directories(dir, ec);
    if (ec) return fail("mkdir: " + ec.message());

    // The temporary file lies in the same folder as the final one, so the rename stays within one
    // file system. Its ending is not ".json", so json_entries passes over one that was left
    // behind.
    const fs::path temp = dir / (peer + ".tmp");
    const fs::path final_path = dir / (peer + ".json");
    // O_NOFOLLOW: a link planted at the temporary name must not redirect the write.
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return fail("create: " + system_text(errno));
    // An older temporary file keeps its mode through O_TRUNC; trust files stay owner-only.
    if (::fchmod(fd.get(), 0600) != 0) {
        // Saved before unlink, which may set errno itself and hide the real cause.
        const int error = errno;
        ::unlink(temp.c_str());
        return fail("create: " + system_text(error));
    }

    const std::string text = pretty(record, 2);
    if (!write_all(fd.get(), text)) {
        const int error = errno;
        ::unlink(temp.c_str());
        return fail("write: " + system_text(error));
    }
    // The pin must be on disk before it replaces the old one.
    if (::fsync(fd.get()) != 0 || !fd.close_checked()) {
        // The test above stops at the first failure, so errno still belongs to the call that
        // failed.
        const int error = errno;
        ::unlink(temp.c_str());
        return fail("write: " + system_text(error));
    }
    // The rename replaces an existing pin in one step: a reader finds the old file or the complete
    // new one, not a half-written one.
    if (::rename(temp.c_str(), final_path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return fail("rename: " + system_text(error));
    }
    return true;
}

}  // namespace vesk
