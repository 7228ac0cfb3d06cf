// The window's WebAuthn client: turns the page's navigator.credentials
// create/get options into FIDO2 exchanges with a security key through
// libfido2, and the key's answers into what the page reads. The host builds
// the client data itself, so the origin and challenge in it are the page's,
// never the authenticator's or the page script's word for them.
//
// No GTK here: the window supplies the PIN prompt and runs these calls on a
// worker thread; tests supply a software authenticator as the device.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk::webauthn {

using Bytes = std::vector<std::uint8_t>;

/// A refusal the page sees as a DOMException: `name` is the exception's name
/// ("NotAllowedError", "InvalidStateError", "NotSupportedError",
/// "AbortError", "SecurityError", "UnknownError"); `message` is plain language
/// and never holds a PIN.
struct DomError {
    std::string name;
    std::string message;
};

template <class T>
using Outcome = std::variant<T, DomError>;

struct CreateRequest {
    std::string origin;             // the page's origin, e.g. "vesk://app"
    std::string rp_id;
    std::string rp_name;
    Bytes user_id;
    std::string user_name;
    std::string user_display_name;
    Bytes challenge;
    std::vector<int> algorithms;    // COSE ids in the page's order of preference (-7 ES256, -8 EdDSA)
    std::string user_verification;  // "required", "preferred" or "discouraged"
    std::string resident_key;       // "required", "preferred" or "discouraged"
    std::vector<Bytes> exclude_ids;
    int timeout_ms = 60000;
};

struct CreateResult {
    Bytes raw_id;
    Bytes client_data_json;
    Bytes attestation_object;  // {"fmt":"none","attStmt":{},"authData":...} in CBOR
    int algorithm = 0;         // COSE id of the key made
};

struct GetRequest {
    std::string origin;
    std::string rp_id;
    Bytes challenge;
    std::vector<Bytes> allow_ids;
    std::string user_verification;
    int timeout_ms = 60000;
};

struct GetResult {
    Bytes raw_id;
    Bytes client_data_json;
    Bytes authenticator_data;
    Bytes signature;
    Bytes user_handle;  // empty when the key returned none
};

/// Asks the person for the key's PIN. Called on the worker thread; returns
/// nothing when they cancel or `deadline` (the exchange's own) passes first,
/// so an unanswered prompt never holds the exchange past its timeout.
/// `retries_left` is negative when unknown.
class PinPrompt {
public:
    using Deadline = std::chrono::steady_clock::time_point;
    virtual ~PinPrompt() = default;
    virtual std::optional<std::string> ask(bool after_wrong_pin, int retries_left, Deadline deadline) = 0;
};

/// Set from any thread to end a running exchange with NotAllowedError.
struct CancelFlag {
    std::atomic<bool> cancelled{false};
};

/// Where the keys come from. The installed app enumerates the machine's HID
/// security keys; tests hand in a software authenticator through libfido2's
/// I/O hooks.
class DeviceSource {
public:
    virtual ~DeviceSource() = default;
    /// Paths of the attached keys, as libfido2 names them.
    virtual std::vector<std::string> paths() = 0;
    /// Called on a fresh fido_dev_t before it is opened (tests set I/O hooks here).
    virtual void prepare(void* fido_dev) = 0;
};

/// The machine's USB/HID keys through libfido2's own discovery.
DeviceSource& system_devices();

Outcome<CreateResult> make_credential(const CreateRequest& request, DeviceSource& devices,
                                      PinPrompt& pin, const CancelFlag& cancel);

Outcome<GetResult> get_assertion(const GetRequest& request, DeviceSource& devices,
                                 PinPrompt& pin, const CancelFlag& cancel);

/// The client data the host signs over: type, base64url challenge, origin,
/// crossOrigin false, as compact JSON.
Bytes client_data_json(std::string_view type, const Bytes& challenge, std::string_view origin);

}  // namespace vesk::webauthn
