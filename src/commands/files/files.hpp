// File transfer and received files. The bodies that run the chat tool take
// the runner they run it with; the cmd_ wrappers the command table holds pass
// the host's.
#pragma once

#include "bridge/args.hpp"
#include "core/result.hpp"
#include "tools/process_runner.hpp"

namespace vesk {

/// {capable, send_file, recv_file}, read from the tool's help text.
CmdResult files_capable(const Args& args, const ToolRunner& tools);
/// Checks that `path` is a regular file before anything runs.
CmdResult file_send(const Args& args, const ToolRunner& tools);
/// The run record whatever the exit code.
CmdResult files_recv(const Args& args, const ToolRunner& tools);
/// {entries, via}: the tool's index when it gives one, else a scan of the
/// received folder.
CmdResult files_list(const Args& args, const ToolRunner& tools);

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
