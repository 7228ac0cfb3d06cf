// Pinned contacts: the merged contact list and pinning a handle resolved at
// the relay's keyserver (trust on first use).
#include "commands/contacts/contacts.hpp"

#include <chrono>

#include "commands/common/identity_files.hpp"
#include "commands/contacts/contacts_keyserver.hpp"
#include "commands/contacts/contacts_pins.hpp"
#include "commands/identity/identity_codes.hpp"
#include "tools/tool_homes.hpp"

namespace vesk {

namespace {

// Accepts only lower-case ASCII letters, digits, "_", "." and "-", so the text must be lower-cased
// first: "Bob" is refused. An empty string passes because the loop never runs, which is why the
// caller tests for it separately.
bool is_handle(const std::string& text) {
    for (const char c : text) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

// Trims first, then drops every "@" wherever it stands and lower-cases the rest: " @Bob " becomes
// "bob" and "a@b" becomes "ab". The space in "@ bob" survives, and is_handle then refuses it.
std::string peer_handle(const std::string& raw) {
    std::string cleaned;
    for (const char c : trim_ascii_space(raw)) {
        if (c != '@') cleaned.push_back(c);
    }
    return lower_ascii(cleaned);
}

// A clock set before 1970 gives 0, not a negative time.
std::int64_t now_unix_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return ms > 0 ? static_cast<std::int64_t>(ms) : 0;
}

}  // namespace

CmdResult cmd_list_contacts(const Args& args) {
    const std::string me = lower_ascii(args.text("me"));
    const auto home = veskchat_home();
    if (!home) return fail(home.error());
    // `me` goes on unchecked because contact_list tests it and answers an empty list when it is
    // not a single path component.
    return contact_list(*home, me);
}

CmdResult contact_pin_code(const Args& args, const HttpClient& http) {
    const std::string me = lower_ascii(args.text("me"));
    const std::string peer = peer_handle(args.text("peer"));
    const std::string relay = args.text("relay");
    // An empty handle would name the pinned folder itself.
    if (peer.empty() || !is_handle(peer)) return fail("invalid handle");
    if (peer == me) return fail("that's you");
    // `me` names the folder the pin goes into; it must stay one folder.
    if (!is_single_component(me)) return fail("invalid handle");

    // The lookup comes before the local pin is read, since the comparison needs the fetched keys;
    // a failed lookup therefore ends the command even for a peer already pinned.
    const auto keys = keyserver_keys(relay, peer, http);
    if (!keys) return keys.failure();
    const std::string code = id_code(peer, keys->x25519_pub, keys->ed25519_pub);
    const std::string print = fingerprint(peer, keys->x25519_pub, keys->ed25519_pub);

    const auto home = veskchat_home();
    if (!home) return fail(home.error());
    const auto dir = pinned_dir(*home, me);

    if (const auto existing = read_json_file(dir / (peer + ".json"))) {
        // Both keys must match. The fetched ones are never empty, so a pin lacking either counts
        // as different. A match leaves the file untouched, which keeps its first accepted_at and
        // source.
        if (string_member(*existing, "x25519_pub") == keys->x25519_pub &&
            string_member(*existing, "ed25519_pub") == keys->ed25519_pub) {
            return Json{{"ok", true}, {"already", true}, {"code", code}, {"fingerprint", print}};
        }
        return fail(
            "a DIFFERENT key is already pinned for this handle — use a signed invite (or accept --force after "
            "verifying out-of-band) to re-key");
    }

    const Json record = keyserver_pin_record(peer, keys->x25519_pub, keys->ed25519_pub, relay, me, now_unix_ms());
    if (auto written = write_pin_file(dir, peer, record); !written) return fail(written.error());
    return Json{{"ok", true}, {"already", false}, {"code", code}, {"fingerprint", print}, {"tofu", true}};
}

CmdResult cmd_contact_pin_code(const Args& args) { return contact_pin_code(args, system_http_client()); }

}  // namespace vesk
