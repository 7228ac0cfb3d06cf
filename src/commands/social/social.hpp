// Path-locked bridge to the social server. The bodies take the HTTP client
// they send with; the cmd_ wrappers the command table holds pass the host's.
#pragma once

#include "bridge/args.hpp"
#include "core/result.hpp"
#include "net/http_json.hpp"

namespace vesk {

/// The reply's JSON value, or the client's failure with its kind. A path the
/// lock refuses fails with "bad veskpub path" before anything is sent.
CmdResult rerozoz_get(const Args& args, const HttpClient& http);
/// As rerozoz_get, with the page's body sent as our compact text of it.
CmdResult rerozoz_post(const Args& args, const HttpClient& http);
CmdResult rerozoz_delete(const Args& args, const HttpClient& http);

CmdResult cmd_rerozoz_get(const Args& args);
CmdResult cmd_rerozoz_post(const Args& args);
CmdResult cmd_rerozoz_delete(const Args& args);

}  // namespace vesk
