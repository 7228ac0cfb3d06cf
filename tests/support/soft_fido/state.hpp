// The soft key's inner state, shared by its I/O hooks and its command handlers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "passkey_soft_authenticator.hpp"
#include "soft_fido/pin_crypto.hpp"
#include "soft_fido/soft_fido.hpp"

namespace vesk::soft_fido {

struct StoredCredential {
    std::string rp_id;
    std::string user_id;
    bool resident = false;
    std::unique_ptr<test::SoftAuthenticator> key;
};

struct SoftKey::State {
    explicit State(SoftKeyConfig c) : config(std::move(c)), retries(config.pin_retries) {}

    SoftKeyConfig config;
    std::mutex mutex;
    std::condition_variable wake;
    Behaviour behaviour = Behaviour::Touched;
    bool unplugged = false;
    bool gone = false;            // the SoftKey object was destroyed
    bool awaiting_touch = false;  // a request waits for a touch that will not come
    int cancels_honoured = 0;
    int retries;
    int wrong_in_a_row = 0;
    std::unique_ptr<KeyAgreement> agreement = std::make_unique<KeyAgreement>();
    std::string pin_token;
    std::vector<StoredCredential> credentials;
    std::uint32_t counter = 0;
    std::uint32_t next_cid = 0x11223300;
};

/// What a CTAP command asks of the key's owner before it can finish.
struct CtapOutcome {
    std::string reply;                        // status byte + CBOR, when ready now
    std::function<std::string()> on_touch;    // set when the person must touch the key first
};

/// Runs one CTAP command (command byte + CBOR) under the state's lock.
CtapOutcome run_ctap(SoftKey::State& state, const std::string& message);

inline std::string status_only(std::uint8_t status) { return std::string(1, static_cast<char>(status)); }

}  // namespace vesk::soft_fido
