/*
 * Finds the ledger agent behind a handle, and the signing credentials behind a handle or an agent
 * id. Identity files under the veskchat home are the only source of secrets; the daemon's registry
 * yields just agent ids. A lookup by handle opens one file, while a lookup by agent id has to scan
 * the whole directory. File text is wiped once parsed, and AgentCreds wipes its secret when
 * destroyed, so callers should keep that value no longer than signing needs.
 */
#include "commands/ledger/ledger_agents.hpp"

#include <openssl/crypto.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "core/json_text.hpp"
#include "core/regular_file.hpp"
#include "core/text_rules.hpp"
#include "net/http_json.hpp"
#include "net/json_parse.hpp"
#include "net/time_limits.hpp"
#include "net/url_parts.hpp"
#include "tools/tool_homes.hpp"

namespace vesk {

namespace fs = std::filesystem;

namespace {

// Regular files only, opened without blocking (core/regular_file.hpp).
std::optional<std::string> read_identity_text(const fs::path& path) {
    auto text = read_regular_file(path);
    if (!text) return std::nullopt;
    // Moved instead of copied, so that a long text holding a secret is not duplicated in memory.
    return std::move(*text);
}

// The string at obj[outer][inner], if every step is there with the right type.
const std::string* string_member(const Json& obj, const char* outer, const char* inner) {
    if (!obj.is_object()) return nullptr;
    const auto section = obj.find(outer);
    if (section == obj.end() || !section->is_object()) return nullptr;
    const auto value = section->find(inner);
    if (value == section->end() || !value->is_string()) return nullptr;
    // Points into obj, so callers must copy the string while the parsed document is still alive.
    return &value->get_ref<const std::string&>();
}

// A handle names a file inside the identities directory and never anything
// outside it: separators, NUL and the dot names cannot be local identities.
bool usable_as_file_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

AgentCreds::~AgentCreds() {
    // OPENSSL_cleanse is used because a compiler may drop an ordinary overwrite of memory that is
    // about to be freed.
    if (!api_secret.empty()) OPENSSL_cleanse(api_secret.data(), api_secret.size());
}

Result<AgentCreds> agent_creds_for(std::string_view handle) {
    auto home = veskchat_home();
    if (!home) return home.failure();
    const std::string name = lower_ascii(handle);
    // Built before the name is checked because the failure message shows it. Only a name that
    // passes is opened: with a leading slash, the path operator would discard the home directory
    // altogether.
    const fs::path file = *home / "data" / "identities" / (name + ".json");

    std::optional<std::string> text;
    if (usable_as_file_name(name)) text = read_identity_text(file);
    if (!text) return fail("no local identity " + quoted_literal(handle) + " (looked at " + file.string() + ")");

    // Quiet parse: the parser must not quote a file that holds a secret.
    auto identity = parse_json_quietly(*text);
    // Wiped before the parse result is looked at, so the failure return is covered as well.
    if (text->size()) OPENSSL_cleanse(text->data(), text->size());
    if (!identity) return fail("identity JSON: " + identity.error());

    const std::string* agent_id = string_member(*identity, "tallyd", "agent_id");
    if (agent_id == nullptr) return fail("identity " + quoted_literal(handle) + " has no claimed tallyd agent");
    const std::string* secret = string_member(*identity, "tallyd", "api_secret");
    if (secret == nullptr) return fail("identity " + quoted_literal(handle) + " has no api_secret");
    return AgentCreds(*agent_id, *secret);
}

Result<std::string> agent_id_by_handle(const HttpClient& http, const std::string& tallyd, std::string_view handle) {
    // The handle is lower-cased as for local files, so "Ann" and "ann" ask for the same registry
    // entry.
    const std::string url = tallyd + "/agents/by-handle/" + path_segment(lower_ascii(handle));
    auto reply = http.request({"GET", url, std::nullopt, std::nullopt, limits::kServiceRead});
    if (!reply) return reply.failure();
    const Json& value = reply.value();
    if (value.is_object()) {
        if (const auto it = value.find("agent_id"); it != value.end() && it->is_string()) return it->get<std::string>();
    }
    return fail(FailureKind::bad_reply, "by-handle lookup returned no agent_id");
}

Result<std::string> agent_for_handle(const HttpClient& http, const std::string& tallyd, std::string_view handle) {
    // Any local failure, even a file that has an agent id but no secret, falls through to the
    // registry. On success no request is made, and the secret is wiped as local goes out of scope.
    if (auto local = agent_creds_for(handle)) return std::move(local->agent_id);
    return agent_id_by_handle(http, tallyd, handle);
}

Result<AgentCreds> local_creds_for_agent(std::string_view agent_id) {
    static const std::string kNone =
        "no local secret for this agent \xE2\x80\x94 phase 0: the app only signs for identities it holds";
    auto home = veskchat_home();
    if (!home) return home.failure();

    std::error_code ec;
    fs::directory_iterator entries(*home / "data" / "identities", ec);
    if (ec) return fail(kNone);
    std::optional<AgentCreds> found;
    // Directory order; increment(ec) instead of ++ so a read fault ends the listing without throwing.
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        const fs::directory_entry& entry = *entries;
        const std::string name = entry.path().filename().string();
        // Skips a file named just ".json", which is 5 characters long and has no handle in front.
        if (name.size() <= 5 || !name.ends_with(".json")) continue;
        auto text = read_identity_text(entry.path());
        if (!text) continue;
        auto identity = parse_json(*text);
        if (text->size()) OPENSSL_cleanse(text->data(), text->size());
        // A damaged identity file is skipped, so it cannot block signing for the others.
        if (!identity) continue;
        const std::string* id = string_member(*identity, "tallyd", "agent_id");
        const std::string* secret = string_member(*identity, "tallyd", "api_secret");
        // Replacing an earlier match destroys its AgentCreds, which wipes that secret too.
        if (id != nullptr && secret != nullptr && *id == agent_id) found.emplace(*id, *secret);  // the last match wins
    }
    // A listing cut short by a read fault still returns a match found before it; without one, the
    // caller gets the same message as for a missing directory.
    if (!found) return fail(kNone);
    return std::move(*found);
}

}  // namespace vesk
