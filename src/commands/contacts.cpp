// Placeholder bodies until this family is built; each says so plainly.
#include "commands/contacts.hpp"

namespace vesk {

CmdResult cmd_contact_pin_code(const Args& /*args*/) { return fail("contact_pin_code is not available in this build yet"); }
CmdResult cmd_list_contacts(const Args& /*args*/) { return fail("list_contacts is not available in this build yet"); }

}  // namespace vesk
