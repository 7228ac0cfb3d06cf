/*
 * Reports the gate's state, issues challenges, switches the requirement, removes keys and decides
 * whether a password unlock may run. Operations that need the store read it anew from disk, and
 * those that change it edit that local copy and save it, so no store contents are kept between
 * calls; the freshness stamp, by contrast, lives only in memory. Turning an active gate off and
 * removing a key both need a fresh assertion. A store that cannot be read blocks changes and keeps
 * password unlock refused.
 */
#include "passkey/passkey_gate.hpp"

#include <algorithm>

#include "passkey/text_util.hpp"

namespace vesk {

namespace {

// First 8 characters, an ellipsis, last 6 (shorter ids give what they have).
std::string id_preview(const std::string& id) {
    // Both lengths are clamped, so the start position of the tail cannot underflow. The parts may
    // overlap: abcdefghij gives abcdefgh…efghij, and from 14 characters on they no longer share
    // any.
    const std::string head = id.substr(0, std::min<std::size_t>(8, id.size()));
    const std::string tail = id.substr(id.size() - std::min<std::size_t>(6, id.size()));
    return head + "\u2026" + tail;
}

}  // namespace

Result<WaStore> PasskeyGate::load_store(const Result<std::filesystem::path>& path) {
    // The missing path is not reported here: callers see a store without credentials and must test
    // the path themselves before saving.
    if (!path) return WaStore{};
    return wa_load(*path);
}

// Damage is reported as a successful answer, with null for the two unknown flags, so a caller can
// still show the path and the reason.
CmdResult PasskeyGate::state() {
    const auto path = store_path_();
    const auto store = load_store(path);
    const std::string where = path ? path->string() : std::string();
    static constexpr const char* kNote = "passkey = user-presence gate; the vault crypto root remains the app password + mnemonic";
    if (!store) {
        // Whether keys are enrolled or required is unknown until the file is repaired.
        return Json{{"enrolled", nullptr},
                    {"require_passkey", nullptr},
                    {"fresh_assertion", passkey_fresh()},
                    {"ttl_s", kWaTtlSecs},
                    {"credentials", Json::array()},
                    {"path", where},
                    {"note", kNote},
                    {"damaged", true},
                    {"error", store.error()}};
    }
    Json creds = Json::array();
    for (const auto& c : store->credentials) {
        // The COSE key, counter, origin and rp id stay out of the answer.
        creds.push_back({{"id", c.id},
                         {"id_preview", id_preview(c.id)},
                         {"name", c.name},
                         {"alg", c.alg},
                         {"created_ts", c.created_ts},
                         {"last_used_ts", c.last_used_ts}});
    }
    return Json{{"enrolled", !store->credentials.empty()},
                {"require_passkey", store->require_passkey},
                {"fresh_assertion", passkey_fresh()},
                {"ttl_s", kWaTtlSecs},
                {"credentials", std::move(creds)},
                {"path", where},
                {"note", kNote},
                {"damaged", false}};
}

CmdResult PasskeyGate::challenge() {
    auto issued = challenges_.issue();
    if (!issued) return fail(issued.error());
    return Json{{"challenge", *issued}, {"ttl_s", kWaTtlSecs}};
}

CmdResult PasskeyGate::set_require(bool require) {
    auto path = store_path_();
    auto loaded = load_store(path);
    if (!loaded) return loaded.failure();
    WaStore& store = *loaded;
    // Switching on without a key is refused; switching off without one needs no proof and is
    // simply saved.
    if (store.credentials.empty() && require) return fail("no passkey enrolled yet (Settings → Security → Add passkey)");
    // Switching an active gate off is as strong a step as removing the
    // passkey, so it asks for the same proof of presence.
    const bool switches_off = !require && store.require_passkey && !store.credentials.empty();
    if (switches_off && !passkey_fresh()) {
        return fail("prove it's you first: run a passkey assertion (fresh within the last 120s) before turning the "
                    "passkey requirement off");
    }
    store.require_passkey = require;
    if (!path) return fail(path.error());
    if (auto saved = wa_save(*path, store); !saved) return fail(saved.error());
    return Json{{"ok", true}, {"require_passkey", require}};
}

CmdResult PasskeyGate::remove(const std::string& credential_id) {
    auto path = store_path_();
    auto loaded = load_store(path);
    if (!loaded) return loaded.failure();
    WaStore& store = *loaded;
    // Nothing to remove counts as success, before any proof or path is asked for.
    if (store.credentials.empty()) return Json{{"ok", true}, {"enrolled", false}};
    if (!passkey_fresh()) {
        return fail("prove it's you first: run a passkey assertion (fresh within the last 120s) before removing");
    }
    const std::string wanted = wa_trim(credential_id);
    const auto removed = std::erase_if(store.credentials, [&](const WaCred& c) { return c.id == wanted; });
    if (removed == 0) return fail("credential id not found");
    // Back to the default for whoever enrols next.
    if (store.credentials.empty()) store.require_passkey = true;
    if (!path) return fail(path.error());
    if (auto saved = wa_save(*path, store); !saved) return fail(saved.error());
    return Json{{"ok", true}, {"enrolled", !store.credentials.empty()}};
}

// No path gives false, a damaged store true. A file that does not exist loads as the default store
// without credentials, which also gives false.
bool PasskeyGate::gate_active() {
    const auto path = store_path_();
    if (!path) return false;
    const auto store = wa_load(*path);
    return !store || (store->require_passkey && !store->credentials.empty());
}

std::optional<Json> PasskeyGate::password_unlock_refusal() {
    const auto path = store_path_();
    if (!path) return std::nullopt;
    const auto store = wa_load(*path);
    if (!store) return Json{{"ok", false}, {"passkey_store_damaged", true}, {"error", store.error()}};
    // The stamp is consulted last, and only when the gate is active. It is not used up here; that
    // takes a call to clear_fresh_stamp.
    if (store->require_passkey && !store->credentials.empty() && !passkey_fresh()) {
        return Json{{"ok", false},
                    {"passkey_required", true},
                    {"error", "passkey assertion required before password unlock (Settings → Security)"}};
    }
    return std::nullopt;
}

PasskeyGate& process_passkey_gate() {
    // The gate keeps a reference to the clock, so the clock must exist first. As local statics
    // these are built once, on first use, and destroyed in reverse order.
    static const SystemWaClock clock;
    static SystemRandomSource random;
    static PasskeyGate gate(clock, random, wa_store_path);
    return gate;
}

}  // namespace vesk
