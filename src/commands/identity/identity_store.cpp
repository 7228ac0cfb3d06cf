/*
 * Answers three questions from the identity files on disk: which handles exist, which agent
 * belongs to which handle, and what code one identity has. The handle list goes by file names,
 * while the agent map goes by the "handle" member inside each file. Both listings pass over
 * entries they cannot use, whereas the single lookup reports why it failed. Nothing is cached, so
 * each call reads the folder or file again.
 */
#include "commands/identity/identity_store.hpp"

#include <algorithm>

#include "commands/common/identity_files.hpp"
#include "commands/identity/identity_codes.hpp"
#include "core/json_text.hpp"
#include "core/text_rules.hpp"
#include "net/json_parse.hpp"

namespace vesk {

namespace fs = std::filesystem;

fs::path identities_dir(const fs::path& home) { return home / "data" / "identities"; }

std::vector<std::string> identity_handles(const fs::path& home) {
    std::vector<std::string> handles;
    for (const fs::path& entry : json_entries(identities_dir(home))) {
        // The page receives handles as JSON text; a name that is not UTF-8 cannot be one.
        std::string handle = entry.stem().string();
        if (utf8_lossy(handle) == handle) handles.push_back(std::move(handle));
    }
    std::sort(handles.begin(), handles.end());
    return handles;
}

Json owned_agents(const fs::path& home) {
    Json agents = Json::object();
    for (const fs::path& entry : json_entries(identities_dir(home))) {
        const auto identity = read_json_file(entry);
        if (!identity || !identity->is_object()) continue;
        const auto handle = identity->find("handle");
        const auto ledger = identity->find("tallyd");
        if (handle == identity->end() || !handle->is_string()) continue;
        if (ledger == identity->end() || !ledger->is_object()) continue;
        const auto agent = ledger->find("agent_id");
        if (agent == ledger->end() || !agent->is_string()) continue;
        // When two files name the same agent id, the one listed later replaces the earlier handle,
        // and directory order is not fixed.
        agents[agent->get<std::string>()] = *handle;
    }
    return agents;
}

CmdResult identity_code(const fs::path& home, const std::string& me) {
    // Files are looked up by lower-case name, so "Ann" opens ann.json.
    const std::string stem = lower_ascii(me);
    // A handle that is not one plain file name would read outside the identity folder.
    auto text = is_single_component(stem) ? read_text_file(identities_dir(home) / (stem + ".json"))
                                          : Result<std::string>(fail("not a file name"));
    // A refused name, a missing file and a failed read all end in this one message.
    if (!text) return fail("no local identity " + quoted_literal(me));

    // The file holds private keys: the parser's excerpt of it stays out of the error.
    auto parsed = parse_json_quietly(*text);
    if (!parsed) return fail("identity JSON: " + parsed.error());
    const Json& identity = *parsed;

    // The handle stored in the file wins over `me`. This matters because the digest is
    // case-sensitive: "Ann" and "ann" give different codes.
    std::string handle = me;
    if (identity.is_object()) {
        const auto member = identity.find("handle");
        if (member != identity.end() && member->is_string()) handle = member->get<std::string>();
    }
    const std::string x25519_pub = string_member(identity, "x25519_pub");
    const std::string ed25519_pub = string_member(identity, "ed25519_pub");
    // string_member returns an empty string for a missing or non-string key, so both cases stop
    // here before a code is made from incomplete keys.
    if (x25519_pub.empty() || ed25519_pub.empty()) {
        return fail("identity " + quoted_literal(me) + " has no public keys");
    }
    return Json{{"handle", handle},
                {"code", id_code(handle, x25519_pub, ed25519_pub)},
                {"fingerprint", fingerprint(handle, x25519_pub, ed25519_pub)}};
}

}  // namespace vesk
