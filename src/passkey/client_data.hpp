// The clientDataJSON checks shared by enrolment and assertion, and the
// relying-party id derived from the page origin.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vesk {

struct ClientData {
    std::string challenge;  // decoded bytes
    std::string origin;
};

/// `encoded` is base64url clientDataJSON; `wanted_type` "webauthn.create" or "webauthn.get".
Result<ClientData> client_data(std::string_view encoded, std::string_view wanted_type);

/// The host name of an origin such as "http://localhost:8080".
Result<std::string> origin_host(std::string_view origin);

}  // namespace vesk
