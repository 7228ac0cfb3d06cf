/*
 * Turns a request text from the page into a name and arguments for the dispatcher, and a command's
 * outcome back into compact JSON.
 */
#include "bridge/bridge_message.hpp"

#include "core/json_text.hpp"

namespace vesk {

Result<BridgeRequest> parse_bridge_request(std::string_view text) {
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) return fail("bridge request is not a JSON object");
    const auto name = parsed->find("name");
    if (name == parsed->end() || !name->is_string()) return fail("bridge request has no command name");
    const auto args = parsed->find("args");
    // A request without `args` gets an empty object, so commands that take none may omit it;
    // `args` of another type passes here and is refused in Dispatcher::dispatch().
    BridgeRequest request{name->get<std::string>(), args == parsed->end() ? Json::object() : *args};
    return request;
}

std::string bridge_reply(const CmdResult& result) {
    Json reply = Json::object();
    reply["ok"] = result.ok();
    if (result.ok()) reply["value"] = result.value();
    else {
        reply["error"] = result.error();
        reply["kind"] = failure_kind_name(result.error_kind());
    }
    return compact(reply);
}

}  // namespace vesk
