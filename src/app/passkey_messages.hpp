// The text that crosses between the window's credentials script and the
// host: the page's options in (binary values as base64url), the security
// key's answer or a DOMException name out. No GTK here.
//
// The origin is never read from a message: the caller passes the one it took
// from the web view, and the relying-party id the page names must belong to it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "webauthn/webauthn_client.hpp"

namespace vesk::app {

/// Asks whether a key is attached.
struct AvailableMessage {};
/// Ends the running exchange, if any (the page's AbortSignal fired).
struct CancelMessage {};

using PasskeyMessage = std::variant<AvailableMessage, CancelMessage, webauthn::CreateRequest, webauthn::GetRequest>;

/// The page's origin for a document URI ("vesk://app/index.html" -> "vesk://app");
/// nothing for a URI without a scheme and host.
std::optional<std::string> origin_of_uri(std::string_view uri);

/// Reads one message from the script; a malformed one is a DomError the page
/// sees as such, never an exception. Timeouts are held between 10 s and
/// 10 minutes (60 s when the page names none).
std::variant<PasskeyMessage, webauthn::DomError> parse_passkey_message(std::string_view text,
                                                                       std::string_view origin) noexcept;

/// {"ok":true,"value":...} for the script.
std::string passkey_reply(const webauthn::CreateResult& made);
std::string passkey_reply(const webauthn::GetResult& got);
std::string passkey_reply(bool available);
/// {"ok":false,"name":...,"message":...}.
std::string passkey_refusal(const webauthn::DomError& error);

}  // namespace vesk::app
