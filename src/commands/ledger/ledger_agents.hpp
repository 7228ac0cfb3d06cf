// How a handle becomes a ledger agent: from the local identity file when the
// identity is local (with its api secret, for signing), from the ledger
// daemon's registry otherwise.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "net/http_json.hpp"

namespace vesk {

/// A local identity's claimed agent and its signing secret. The secret is
/// wiped from memory when the value goes away.
struct AgentCreds {
    std::string agent_id;
    std::string api_secret;

    AgentCreds(std::string id, std::string secret) : agent_id(std::move(id)), api_secret(std::move(secret)) {}
    AgentCreds(AgentCreds&&) noexcept = default;
    AgentCreds& operator=(AgentCreds&&) noexcept = default;
    AgentCreds(const AgentCreds&) = delete;
    AgentCreds& operator=(const AgentCreds&) = delete;
    ~AgentCreds();
};

/// Agent id and api secret from "data/identities/<handle>.json" in the veskchat
/// home (handle lower-cased for the file name, quoted as given in messages).
Result<AgentCreds> agent_creds_for(std::string_view handle);

/// The agent id the daemon's registry holds for `handle`, asked through `http`.
Result<std::string> agent_id_by_handle(const HttpClient& http, const std::string& tallyd, std::string_view handle);

/// The local identity's agent id when it has one (and a secret), else the
/// registry's. The local failure is not shown.
Result<std::string> agent_for_handle(const HttpClient& http, const std::string& tallyd, std::string_view handle);

/// The credentials of the local identity file that claims `agent_id` (exact
/// match; when several do, the last one listed).
Result<AgentCreds> local_creds_for_agent(std::string_view agent_id);

}  // namespace vesk
