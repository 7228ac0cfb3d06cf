// Placeholder bodies until this family is built; each says so plainly.
#include "commands/chat.hpp"

namespace vesk {

CmdResult cmd_veskchat_home_info(const Args& /*args*/) { return fail("veskchat_home_info is not available in this build yet"); }
CmdResult cmd_chat_send(const Args& /*args*/) { return fail("chat_send is not available in this build yet"); }
CmdResult cmd_chat_recv(const Args& /*args*/) { return fail("chat_recv is not available in this build yet"); }
CmdResult cmd_chat_pay(const Args& /*args*/) { return fail("chat_pay is not available in this build yet"); }
CmdResult cmd_chat_anchor(const Args& /*args*/) { return fail("chat_anchor is not available in this build yet"); }
CmdResult cmd_chat_verify(const Args& /*args*/) { return fail("chat_verify is not available in this build yet"); }
CmdResult cmd_veskchat_cli(const Args& /*args*/) { return fail("veskchat_cli is not available in this build yet"); }
CmdResult cmd_read_history(const Args& /*args*/) { return fail("read_history is not available in this build yet"); }

}  // namespace vesk
