// libFuzzer target over the reader of the window's credentials-script
// messages. The reader runs inside a GLib callback, so besides crashes and
// sanitizer reports an escaping exception is a finding (the reader is
// noexcept: a throw ends the process). It also checks what the exchange
// relies on in every request it accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/passkey_messages.hpp"

namespace {

constexpr std::string_view kOrigin = "vesk://app";

void require(bool condition) {
    if (!condition) std::abort();
}

bool timeout_in_range(int ms) { return ms >= 10000 && ms <= 600000; }

void check(std::string_view text) {
    const auto parsed = vesk::app::parse_passkey_message(text, kOrigin);
    if (const auto* error = std::get_if<vesk::webauthn::DomError>(&parsed)) {
        require(!error->name.empty() && !error->message.empty());
        return;
    }
    const auto& message = std::get<vesk::app::PasskeyMessage>(parsed);
    if (const auto* create = std::get_if<vesk::webauthn::CreateRequest>(&message)) {
        // The origin is always the caller's, and the relying party its host.
        require(create->origin == kOrigin && create->rp_id == "app");
        require(!create->algorithms.empty() && create->algorithms.size() <= 2);
        for (int alg : create->algorithms) require(alg == -7 || alg == -8);
        require(!create->user_id.empty() && create->user_id.size() <= 64);
        require(timeout_in_range(create->timeout_ms));
    } else if (const auto* get = std::get_if<vesk::webauthn::GetRequest>(&message)) {
        require(get->origin == kOrigin && get->rp_id == "app");
        require(get->user_verification == "required" || get->user_verification == "preferred" ||
                get->user_verification == "discouraged");
        require(timeout_in_range(get->timeout_ms));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
