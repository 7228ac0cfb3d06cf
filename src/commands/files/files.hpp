// File transfer and received files.
#pragma once

#include "bridge/args.hpp"
#include "core/result.hpp"

namespace vesk {

CmdResult cmd_files_capable(const Args& args);
CmdResult cmd_file_send(const Args& args);
CmdResult cmd_files_recv(const Args& args);
CmdResult cmd_files_list(const Args& args);
CmdResult cmd_files_reveal(const Args& args);
CmdResult cmd_resolve_received_path(const Args& args);
// `path` may be a file path or a received file's name; `maxBytes` may be absent, and `me` matters
// only for names.
CmdResult cmd_file_data_url(const Args& args);

}  // namespace vesk
