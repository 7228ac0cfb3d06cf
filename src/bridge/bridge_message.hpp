// The text that crosses the bridge: a request {"name", "args"} from the page,
// and a reply {"ok": true, "value"} or {"ok": false, "error"} back to it.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vesk {

struct BridgeRequest {
    std::string name;
    Json args;
};

/// Reads a request text. A malformed request is an error naming the fault.
Result<BridgeRequest> parse_bridge_request(std::string_view text);

/// The reply text for one command outcome.
std::string bridge_reply(const CmdResult& result);

}  // namespace vesk
