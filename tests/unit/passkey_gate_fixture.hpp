// A passkey gate over a fake clock, a temporary store and a software
// authenticator, with the browser's half of enrolment and assertion.
#pragma once

// Cases name only the fields they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "passkey/passkey_gate.hpp"
#include "passkey_soft_authenticator.hpp"

namespace vesk::test {

class FakeClock final : public WaClock {
public:
    [[nodiscard]] std::chrono::steady_clock::time_point monotonic_now() const override { return mono_; }
    [[nodiscard]] std::uint64_t unix_now() const override { return unix_; }
    void advance(std::chrono::seconds by) {
        mono_ += by;
        unix_ += static_cast<std::uint64_t>(by.count());
    }

private:
    std::chrono::steady_clock::time_point mono_{std::chrono::hours(1000)};
    std::uint64_t unix_ = 1'700'000'000;
};

/// Distinct, predictable bytes: challenges never collide by chance.
class CountingRandom final : public RandomSource {
public:
    [[nodiscard]] Result<std::string> bytes(std::size_t count) override {
        std::string out(count, '\0');
        ++calls_;
        for (std::size_t k = 0; k < count; ++k) out[k] = static_cast<char>((calls_ * 31 + k * 7) & 0xff);
        out[0] = static_cast<char>(calls_ & 0xff);
        out[1] = static_cast<char>((calls_ >> 8) & 0xff);
        return out;
    }

private:
    std::size_t calls_ = 0;
};

inline std::filesystem::path make_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-passkey-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

/// A named passkey store file under tests/fixtures/passkey.
inline std::filesystem::path store_fixture(const char* name) {
    return std::filesystem::path(VESK_FIXTURES_DIR) / "passkey" / name;
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline constexpr unsigned kUp = 0x01, kUv = 0x04, kAt = 0x40;
inline const std::string kOrigin = "http://localhost:8123";
inline const std::string kRpId = "localhost";

/// What pkEnroll sends for this authenticator; the pieces can be overridden.
struct Enrolment {
    std::string challenge;
    std::string origin = kOrigin;
    std::string rp_id = kRpId;
    std::string type = "webauthn.create";
    unsigned flags = kUp | kUv | kAt;
    std::uint32_t counter = 0;
    std::string fmt = "none";
    std::optional<std::string> name;
    std::optional<std::string> cose;
    std::optional<std::string> credential_id;  // what the page claims as rawId
    std::optional<Json> cross_origin;
};

/// What pkAssert sends; the pieces can be overridden.
struct Assertion {
    std::string challenge;
    std::string origin = kOrigin;
    std::string rp_id = kRpId;
    std::string type = "webauthn.get";
    unsigned flags = kUp | kUv;
    std::uint32_t counter = 0;
    std::optional<std::string> signature;  // raw bytes replacing the real one
    std::optional<std::string> credential_id;
};

class PasskeyGateTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = make_temp_dir(); }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    [[nodiscard]] std::filesystem::path store_file() const { return dir_ / "data" / "webauthn.json"; }

    std::string new_challenge() {
        auto issued = gate_.challenge();
        EXPECT_TRUE(issued.ok()) << (issued.ok() ? "" : issued.error());
        return issued.ok() ? (*issued)["challenge"].get<std::string>() : std::string();
    }

    CmdResult enrol(const SoftAuthenticator& auth, Enrolment e = {}) {
        if (e.challenge.empty()) e.challenge = new_challenge();
        const std::string client = client_data_text(e.type, e.challenge, e.origin, e.cross_origin);
        const std::string att = attestation_object(e.fmt, auth.auth_data(e.rp_id, e.flags, e.counter, e.cose));
        return gate_.register_credential(RegistrationInput{e.credential_id.value_or(auth.id_b64()), b64url_encode(att),
                                                           b64url_encode(client), e.name});
    }

    CmdResult assert_with(const SoftAuthenticator& auth, Assertion a = {}) {
        if (a.challenge.empty()) a.challenge = new_challenge();
        const std::string client = client_data_text(a.type, a.challenge, a.origin);
        const std::string data = auth.auth_data(a.rp_id, a.flags, a.counter);
        const std::string sig = a.signature.value_or(auth.sign_assertion(data, client));
        return gate_.verify_assertion(AssertionInput{a.credential_id.value_or(auth.id_b64()), b64url_encode(data),
                                                     b64url_encode(client), b64url_encode(sig)});
    }

    /// Enrols `auth` and asserts with it, so that enrolments in the next
    /// 120 s (which each take a fresh assertion) go through.
    void prove_presence(const SoftAuthenticator& auth) {
        const auto enrolled = enrol(auth);
        ASSERT_TRUE(enrolled.ok()) << enrolled.error();
        const auto asserted = assert_with(auth);
        ASSERT_TRUE(asserted.ok()) << asserted.error();
    }

    std::filesystem::path dir_;
    FakeClock clock_;
    CountingRandom random_;
    std::optional<std::filesystem::path> store_override_;  // where the gate looks instead, when set
    PasskeyGate gate_{clock_, random_, [this]() -> Result<std::filesystem::path> { return store_override_.value_or(store_file()); }};
};

}  // namespace vesk::test
