// Placeholder bodies until this family is built; each says so plainly.
#include "commands/files.hpp"

namespace vesk {

CmdResult cmd_files_capable(const Args& /*args*/) { return fail("files_capable is not available in this build yet"); }
CmdResult cmd_file_send(const Args& /*args*/) { return fail("file_send is not available in this build yet"); }
CmdResult cmd_files_recv(const Args& /*args*/) { return fail("files_recv is not available in this build yet"); }
CmdResult cmd_files_list(const Args& /*args*/) { return fail("files_list is not available in this build yet"); }
CmdResult cmd_files_reveal(const Args& /*args*/) { return fail("files_reveal is not available in this build yet"); }
CmdResult cmd_resolve_received_path(const Args& /*args*/) { return fail("resolve_received_path is not available in this build yet"); }
CmdResult cmd_file_data_url(const Args& /*args*/) { return fail("file_data_url is not available in this build yet"); }

}  // namespace vesk
