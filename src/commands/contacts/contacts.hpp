// Pinned contacts. Pinning by code asks the relay's keyserver through the
// HTTP client it is given; the cmd_ wrapper the command table holds passes
// the host's.
#pragma once

#include "bridge/args.hpp"
#include "core/result.hpp"
#include "net/http_json.hpp"

namespace vesk {

/// Checks both handles before anything is sent, then pins the keys the
/// keyserver gives for `peer` unless different ones are pinned already.
CmdResult contact_pin_code(const Args& args, const HttpClient& http);

CmdResult cmd_contact_pin_code(const Args& args);
CmdResult cmd_list_contacts(const Args& args);

}  // namespace vesk
