/*
 * Stores pinned peers as one JSON file each and merges them with the pins held in the identity
 * file into one sorted list. Listing reads the pin files first, then adds identity pins for peers
 * no file covers, giving both kinds the same record shape. Pinning runs the other way: the caller
 * asks for the folder, builds a record and writes it, and a later listing reads it back by the
 * same member names. Nothing is kept in memory between calls.
 */
#include "commands/contacts/contacts_pins.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <vector>

#include "core/durable_file.hpp"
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

// The handle comes from the "handle" member inside the file, not from the file's name; without a
// string there it is "".
Contact contact_from_pin_file(const Json& pin) {
    const std::string handle = string_member(pin, "handle");
    auto codes = identity_codes(handle, string_member(pin, "x25519_pub"), string_member(pin, "ed25519_pub"));
    // A stored fingerprint is shown as it stands when it is a string, otherwise the computed one
    // is used. The id_code is always computed from the keys.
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

// The handle is the peer's key in the "pins" object. The fingerprint is always computed here, and
// the time comes from "pinned_at" where pin files use "accepted_at".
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

}  // namespace

fs::path pinned_dir(const fs::path& home, const std::string& me) { return home / "data" / "pinned" / me; }

Json contact_list(const fs::path& home, const std::string& me) {
    std::vector<Contact> records;
    // A name that is not one plain path component would list some other folder.
    if (!is_single_component(me)) return Json::array();

    for (const fs::path& entry : json_entries(pinned_dir(home, me))) {
        const auto pin = read_json_file(entry);
        if (pin && pin->is_object()) records.push_back(contact_from_pin_file(*pin));
    }

    // A missing or unparseable identity file only leaves its pins out; the contacts from pin files
    // are still listed.
    const auto identity = read_json_file(identities_dir(home) / (me + ".json"));
    if (identity && identity->is_object()) {
        const auto pins = identity->find("pins");
        if (pins != identity->end() && pins->is_object()) {
            // A pin file outranks the chat tool's first-contact pin of the same peer.
            std::set<std::string> pinned_by_file;
            // Filled once before the loop adds to `records`; it needs no update there, since a
            // peer appears only once as a key of the parsed object.
            for (const Contact& contact : records) pinned_by_file.insert(contact.handle);
            for (const auto& [peer, pin] : pins->items()) {
                if (!pin.is_object() || pinned_by_file.count(peer) != 0) continue;
                records.push_back(contact_from_identity_pin(peer, pin));
            }
        }
    }

    // Directory order is arbitrary, so sorting by handle gives the list a steady order. Being
    // stable, the sort keeps records with equal handles in the order they were read.
    std::stable_sort(records.begin(), records.end(),
                     [](const Contact& a, const Contact& b) { return a.handle < b.handle; });
    Json list = Json::array();
    for (Contact& contact : records) list.push_back(std::move(contact.record));
    return list;
}

Json keyserver_pin_record(const std::string& peer, const std::string& x25519_pub, const std::string& ed25519_pub,
                          const std::string& relay, const std::string& me, std::int64_t accepted_at_ms) {
    // contact_from_pin_file reads these names back: "accepted_at" becomes since_ts, and "source"
    // set to "code" keeps the listing from falling back to "invite".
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
    // Makes missing parent folders too, and a folder that already exists is no error, so second
    // and later pins pass through here unchanged.
    fs::create_directories(dir, ec);
    if (ec) return fail("mkdir: " + ec.message());
    // A trust decision: owner-only, never seen half written by the chat tool,
    // and on disk before the pin is confirmed.
    if (const auto fault = write_file_durably(dir / (peer + ".json"), pretty(record, 2))) return fail(fault->text());
    return true;
}

}  // namespace vesk
