// A software FIDO2 security key for tests, reached through libfido2's I/O
// hooks: CTAPHID framing (INIT, CBOR, CANCEL, keepalives), GetInfo,
// MakeCredential, GetAssertion and ClientPIN (protocol one: retries, key
// agreement, PIN token), with real P-256 and Ed25519 keys and fault modes.
//
// Usage (a test build of the window or a unit test):
//
//     vesk::soft_fido::SoftKey key({.pin = "4321"});         // a key with a PIN set
//     vesk::soft_fido::SoftKey quiet({.builtin_uv = true});  // verifies without a PIN prompt
//     vesk::soft_fido::SoftKeySource source({&key});        // a DeviceSource
//     auto made = vesk::webauthn::make_credential(request, source, prompt, cancel);
//
// SoftKeySource::paths() yields one path per key and prepare() installs the
// I/O hooks on the fido_dev_t before libfido2 opens it. A key must outlive
// every exchange that uses it. Set `behaviour` to make the next
// MakeCredential/GetAssertion misbehave (refused, never touched, several
// kinds of garbage, unplugged mid-exchange, silent).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "webauthn/webauthn_client.hpp"

namespace vesk::soft_fido {

enum class Behaviour {
    Touched,        // the person touches the key at once
    Refused,        // the key reports the operation denied
    NeverTouched,   // keepalives until the request is cancelled or runs out of time
    Garbage,        // the answer's CBOR is malformed
    WrongShape,     // the answer is well-formed CBOR of the wrong shape
    ErrorFrame,     // a CTAPHID error report instead of the answer
    ForeignChannel, // the answer arrives on another channel only
    Truncated,      // the answer's first report promises more than ever comes
    Unplugged,      // the key vanishes right after the request arrives
    UnpluggedAtPin, // the key vanishes at the first PIN-protocol message
    Silent,         // the key never answers and ignores cancel
};

struct SoftKeyConfig {
    std::optional<std::string> pin;     // a PIN set on the key
    int pin_retries = 8;
    bool builtin_uv = false;            // a fingerprint reader that always matches
    std::vector<int> algorithms = {-7, -8};
};

class SoftKey {
public:
    explicit SoftKey(SoftKeyConfig config = {});
    ~SoftKey();
    SoftKey(const SoftKey&) = delete;
    SoftKey& operator=(const SoftKey&) = delete;

    /// The path libfido2 is given for this key.
    [[nodiscard]] const std::string& path() const { return path_; }
    void set_behaviour(Behaviour b);
    [[nodiscard]] int pin_retries() const;
    [[nodiscard]] std::size_t credential_count() const;
    /// True while a request waits for a touch that will not come (NeverTouched).
    [[nodiscard]] bool awaiting_touch() const;
    /// CTAPHID_CANCEL reports that ended a wait for a touch.
    [[nodiscard]] int cancels_honoured() const;

    struct State;  // shared with the I/O hooks

private:
    std::string path_;
    std::shared_ptr<State> state_;
};

/// A DeviceSource over soft keys, plus paths that never open (keys that fail).
class SoftKeySource final : public webauthn::DeviceSource {
public:
    explicit SoftKeySource(std::vector<SoftKey*> keys, std::vector<std::string> dead_paths = {});
    std::vector<std::string> paths() override;
    void prepare(void* fido_dev) override;

private:
    std::vector<SoftKey*> keys_;
    std::vector<std::string> dead_paths_;
};

}  // namespace vesk::soft_fido
