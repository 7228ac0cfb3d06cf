// libfido2 results as the DOMException names and plain messages the page
// shows. Nothing here ever sees the PIN.
#pragma once

#include "webauthn/webauthn_client.hpp"

namespace vesk::webauthn {

/// What the page is told for a failed exchange. `timed_out` is whether the
/// request's time ran out, which turns a silent key into a timeout.
DomError dom_error_for(int fido_rc, bool timed_out);

DomError not_allowed(std::string message);
DomError timed_out_error();
DomError cancelled_error();

}  // namespace vesk::webauthn
