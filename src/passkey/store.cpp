/*
 * Keeps the passkey store as one JSON file: finds its path, reads it into a WaStore and writes it
 * back. Reading parses the text and checks the type of each expected member; the first fault
 * becomes one message naming the file and the reason, while an absent file simply gives the
 * default store. Writing builds the text in a fixed member order and hands it to the durable
 * writer. The members written and those read must stay in step, since a missing one makes the
 * whole file count as damaged.
 */
#include "passkey/store.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/durable_file.hpp"
#include "core/json_text.hpp"
#include "core/regular_file.hpp"
#include "core/text_rules.hpp"
#include "net/json_parse.hpp"
#include "tools/tool_homes.hpp"

namespace vesk {

namespace {

using Ordered = nlohmann::ordered_json;

// 2^64 and 2^63, exactly representable as doubles.
constexpr double kTwo64 = 18446744073709551616.0;
constexpr double kTwo63 = 9223372036854775808.0;

// Whole numbers may have been written by another program as floats
// (1767000100.0, 1.5e9); they count when nothing follows the point.
std::optional<double> whole_float(const Json& value) {
    if (!value.is_number_float()) return std::nullopt;
    const double d = value.get<double>();
    // An infinity equals its own truncation, so it needs the separate test. 1.5 is refused, 1.5e9
    // passes.
    if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
    return d;
}

std::optional<std::uint64_t> as_unsigned(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    const auto d = whole_float(value);
    // The bounds are tested before the cast, which is undefined for a value out of range. The
    // upper one is exclusive: the largest unsigned 64-bit number has no exact double and would
    // round up to 2^64.
    if (!d || *d < 0 || *d >= kTwo64) return std::nullopt;
    return static_cast<std::uint64_t>(*d);
}

std::optional<std::int64_t> as_signed(const Json& value) {
    // is_number_integer is also true for unsigned numbers, so these go first: read as signed, 2^63
    // would turn negative.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    const auto d = whole_float(value);
    // The lower bound is inclusive and the upper exclusive: −2^63 fits, 2^63 does not.
    if (!d || *d < -kTwo63 || *d >= kTwo63) return std::nullopt;
    return static_cast<std::int64_t>(*d);
}

// Reads the members of one object, remembering the first that is missing or of
// the wrong type, named as `where` + member.
class Members {
public:
    // Keeps a reference, so the object must outlive this reader. After a fault the methods go on
    // and give an empty text, 0, false or null, so the results count only if fault() is empty at
    // the end.
    Members(const Json& object, std::string where) : object_(object), where_(std::move(where)) {}

    std::string text(const char* key) {
        const Json* v = find(key);
        if (v != nullptr && !v->is_string()) note(key, "is not a text");
        return (v != nullptr && v->is_string()) ? v->get<std::string>() : std::string();
    }
    // The default maximum means no upper limit and changes the wording. With a maximum of 255, a
    // version of 300 gives "version 300 is not a whole number from 0 to 255".
    std::uint64_t whole(const char* key, std::uint64_t max = UINT64_MAX) {
        const Json* v = find(key);
        if (v == nullptr) return 0;
        const auto n = as_unsigned(*v);
        if (!n || *n > max) {
            note(key, shown(*v) + " is not a whole number from 0 " +
                          (max == UINT64_MAX ? std::string("up") : "to " + std::to_string(max)));
            return 0;
        }
        return *n;
    }
    std::int64_t signed_whole(const char* key) {
        const Json* v = find(key);
        if (v == nullptr) return 0;
        const auto n = as_signed(*v);
        if (!n) note(key, shown(*v) + " is not a whole number");
        return n.value_or(0);
    }
    bool flag(const char* key) {
        const Json* v = find(key);
        if (v != nullptr && !v->is_boolean()) note(key, "is not true or false");
        return v != nullptr && v->is_boolean() && v->get<bool>();
    }
    // The pointer leads into the object being read, and it is null exactly when this member was
    // missing or no list.
    const Json* list(const char* key) {
        const Json* v = find(key);
        if (v != nullptr && !v->is_array()) note(key, "is not a list");
        return (v != nullptr && v->is_array()) ? v : nullptr;
    }
    [[nodiscard]] const std::optional<std::string>& fault() const { return fault_; }

private:
    const Json* find(const char* key) {
        const auto it = object_.find(key);
        if (it == object_.end()) {
            note(key, "is missing");
            return nullptr;
        }
        return &*it;
    }
    void note(const char* key, const std::string& what) {
        // Later faults are dropped: with id missing and alg a text, only the missing id is
        // reported.
        if (!fault_) fault_ = where_ + key + " " + what;
    }
    // Numbers as written; anything else by its kind, never a long text.
    static std::string shown(const Json& v) { return v.is_number() ? v.dump() : std::string("(") + v.type_name() + ")"; }

    const Json& object_;
    std::string where_;
    std::optional<std::string> fault_;
};

// The number counts from 1 and serves only the message, as in "credential 2: counter is missing".
// Unknown members are ignored, and so are lost at the next save.
Result<WaCred> cred_from(const Json& value, std::size_t number) {
    const std::string where = "credential " + std::to_string(number);
    if (!value.is_object()) return fail(where + " is not an object");
    Members m(value, where + ": ");
    WaCred cred;
    cred.id = m.text("id");
    cred.name = m.text("name");
    cred.alg = m.signed_whole("alg");
    cred.cose_hex = m.text("cose_hex");
    cred.counter = m.whole("counter");
    cred.created_ts = m.whole("created_ts");
    cred.last_used_ts = m.whole("last_used_ts");
    cred.origin = m.text("origin");
    cred.rp_id = m.text("rp_id");
    if (m.fault()) return fail(*m.fault());
    return cred;
}

Result<WaStore> store_from(const Json& value) {
    if (!value.is_object()) return fail("not a JSON object");
    Members m(value, "");
    WaStore store;
    store.version = m.whole("version", 255);
    store.require_passkey = m.flag("require_passkey");
    const Json* creds = m.list("credentials");
    // Must come before the loop: a null list has left a fault, so past this point creds can be
    // dereferenced.
    if (m.fault()) return fail(*m.fault());
    for (const auto& entry : *creds) {
        // Each earlier entry was added, so the size plus one is this entry's position.
        auto cred = cred_from(entry, store.credentials.size() + 1);
        if (!cred) return cred.failure();
        store.credentials.push_back(std::move(*cred));
    }
    return store;
}

}  // namespace

Result<std::filesystem::path> wa_store_path() {
    // The variable counts only if utf8_lossy leaves it unchanged; otherwise the home directory
    // decides.
    if (const char* dir = std::getenv("VESKCHAT_DIR"); dir != nullptr && utf8_lossy(dir) == dir) {
        return std::filesystem::path(dir) / "webauthn.json";
    }
    auto home = veskchat_home();
    if (!home) return fail(home.error());
    return *home / "data" / "webauthn.json";
}

std::string wa_damaged_text(const std::filesystem::path& path, const std::string& reason) {
    return "passkey store " + quoted_literal(utf8_lossy(path.string())) + " is damaged (" + reason +
           "): nothing is unlocked or changed until it is repaired or moved aside — close the app, move "
           "webauthn.json aside (or fix it), then unlock with the vault password and enrol the passkey again";
}

Result<WaStore> wa_load(const std::filesystem::path& path) {
    // Regular files only, opened without blocking: a FIFO in its place is damage, not a stall.
    const auto text = read_regular_file_if_present(path);
    if (!text) return fail(wa_damaged_text(path, "cannot be read: " + text.error()));
    // The outer result tells of a failed read, the inner optional of an absent file, which is not
    // damage.
    if (!text->has_value()) return WaStore{};
    const auto parsed = parse_json_quietly(**text);
    if (!parsed) return fail(wa_damaged_text(path, "not valid JSON: " + parsed.error()));
    auto store = store_from(*parsed);
    if (!store) return fail(wa_damaged_text(path, store.error()));
    return store;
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
    // Bytes that are not valid UTF-8 are replaced; the library's default handler would throw.
    return root.dump(2, ' ', false, Ordered::error_handler_t::replace);
}

Result<std::monostate> wa_save(const std::filesystem::path& path, const WaStore& store) {
    std::error_code ec;
    const auto parent = path.parent_path();
    // A bare file name has an empty parent, and then there is no directory to create.
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, ec);
        if (ec) return fail("mkdir: " + ec.message());
    }
    // Owner-only, never seen half written, and on disk before it is confirmed.
    if (const auto fault = write_file_durably(path, wa_store_text(store))) {
        if (fault->step == WriteFault::Step::chmod) return fail("chmod: " + fault->system_text());
        return fail("write " + quoted_literal(path.string()) + ": " + fault->system_text());
    }
    return std::monostate{};
}

}  // namespace vesk
