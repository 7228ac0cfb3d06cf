// The passkey gate: enrolment, assertion, the require flag and the
// freshness that vault unlock consults. The clock, the random source and the
// store location are given at construction; the process-wide gate uses the
// real ones.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "passkey/challenges.hpp"
#include "passkey/clock.hpp"
#include "passkey/freshness.hpp"
#include "passkey/random_source.hpp"
#include "passkey/store.hpp"

namespace vesk {

struct RegistrationInput {
    std::string credential_id;
    std::string attestation_object;  // base64url
    std::string client_data_json;    // base64url
    std::optional<std::string> name;
};

struct AssertionInput {
    std::string credential_id;
    std::string authenticator_data;  // base64url
    std::string client_data_json;    // base64url
    std::string signature;           // base64url
};

class PasskeyGate {
public:
    using StorePath = std::function<Result<std::filesystem::path>()>;

    PasskeyGate(const WaClock& clock, RandomSource& random, StorePath store_path)
        : clock_(clock), challenges_(clock, random), freshness_(clock), store_path_(std::move(store_path)) {}

    CmdResult state();
    CmdResult challenge();
    CmdResult register_credential(const RegistrationInput& input);
    CmdResult verify_assertion(const AssertionInput& input);
    CmdResult set_require(bool require);
    CmdResult remove(const std::string& credential_id);

    /// Require flag set and at least one passkey enrolled (store read afresh);
    /// also true for a damaged store, which keeps the gate shut.
    bool gate_active();
    /// What a password unlock gets instead of running, or nothing when it may
    /// run: the passkey-required object when the gate is active and no fresh
    /// assertion was verified; the damaged-store object, whatever the stamp,
    /// while the store cannot be read.
    std::optional<Json> password_unlock_refusal();
    bool passkey_fresh() { return freshness_.fresh(); }
    void clear_fresh_stamp() { freshness_.clear(); }

private:
    /// The store at `path`; the default store when there is no path (its
    /// error comes back on saving), the damaged-store failure when unreadable.
    static Result<WaStore> load_store(const Result<std::filesystem::path>& path);

    const WaClock& clock_;
    ChallengeStore challenges_;
    FreshnessStamp freshness_;
    StorePath store_path_;
};

/// The one gate of this process, over the system clock, getrandom and wa_store_path.
PasskeyGate& process_passkey_gate();

}  // namespace vesk
