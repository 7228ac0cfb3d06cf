/*
 * Turns libfido2 result codes into the error name and message given to the page. The mapping runs
 * in two passes around the timeout flag: codes with a definite cause are answered first, then an
 * expired deadline takes over, and only then are transport and decoding failures described. Most
 * results share the NotAllowedError name and differ only in their text.
 */
#include "webauthn/fido_errors.hpp"

#include <fido.h>

namespace vesk::webauthn {

DomError not_allowed(std::string message) { return DomError{"NotAllowedError", std::move(message)}; }

DomError timed_out_error() {
    return not_allowed("The security key was not used in time. Try again and touch the key when it blinks.");
}

DomError cancelled_error() { return not_allowed("The security key request was cancelled."); }

DomError dom_error_for(int rc, bool timed_out) {
    // These codes say what went wrong whatever the clock says, so a key that is already registered
    // is reported as such even at the deadline.
    switch (rc) {
    case FIDO_ERR_CREDENTIAL_EXCLUDED:
        return DomError{"InvalidStateError", "This security key is already registered here."};
    case FIDO_ERR_UNSUPPORTED_ALGORITHM:
        return DomError{"NotSupportedError", "This security key supports none of the requested key types."};
    case FIDO_ERR_UNSUPPORTED_OPTION:
        return DomError{"NotSupportedError", "This security key does not support what the request needs."};
    // The code a waiting call returns after the exchange's watcher thread has called
    // fido_dev_cancel.
    case FIDO_ERR_KEEPALIVE_CANCEL:
        return cancelled_error();
    case FIDO_ERR_NO_CREDENTIALS:
        return not_allowed("This security key holds no passkey for this app.");
    case FIDO_ERR_OPERATION_DENIED:
    case FIDO_ERR_NOT_ALLOWED:
        return not_allowed("The security key refused the request.");
    // The key's own timeouts read as a timeout even when timed_out is false.
    case FIDO_ERR_ACTION_TIMEOUT:
    case FIDO_ERR_USER_ACTION_TIMEOUT:
        return timed_out_error();
    case FIDO_ERR_PIN_BLOCKED:
        return not_allowed("The security key's PIN is blocked after too many wrong tries; the key must be reset.");
    case FIDO_ERR_PIN_AUTH_BLOCKED:
        return not_allowed("Too many wrong PINs in a row: unplug the security key, plug it in again and retry.");
    case FIDO_ERR_PIN_NOT_SET:
        return not_allowed("This security key has no PIN yet; set one with the key maker's tool, then retry.");
    case FIDO_ERR_UV_BLOCKED:
        return not_allowed("The security key's fingerprint check is blocked; use its PIN or reset it.");
    case FIDO_ERR_PIN_POLICY_VIOLATION:
        return not_allowed("The security key refused that PIN's length or form.");
    default:
        break;
    }
    // Must come before the second switch: FIDO_ERR_RX after the deadline means the wait ran out,
    // while the same code with time left suggests an unplugged key.
    if (timed_out) return timed_out_error();
    switch (rc) {
    case FIDO_ERR_TX:
    case FIDO_ERR_RX:
        return not_allowed("The security key stopped answering; it may have been unplugged.");
    case FIDO_ERR_RX_NOT_CBOR:
    case FIDO_ERR_RX_INVALID_CBOR:
    case FIDO_ERR_INVALID_CBOR:
    case FIDO_ERR_CBOR_UNEXPECTED_TYPE:
        return not_allowed("The security key sent an answer that could not be read.");
    default:
        // Codes without a message of their own keep the library's error name, so the failure can
        // still be identified.
        return not_allowed(std::string("The security key failed the request (") + fido_strerr(rc) + ").");
    }
}

}  // namespace vesk::webauthn
