// The client data JSON the host builds for each exchange. Members in the
// order browsers write them; strings escaped by the JSON library so an origin
// with quotes or control characters cannot break out of its member.
#include <string>

#include <nlohmann/json.hpp>

#include "passkey/b64url.hpp"
#include "webauthn/webauthn_client.hpp"

namespace vesk::webauthn {

Bytes client_data_json(std::string_view type, const Bytes& challenge, std::string_view origin) {
    const std::string challenge_text =
        b64url_encode(std::string_view(reinterpret_cast<const char*>(challenge.data()), challenge.size()));
    const std::string text = R"({"type":)" + nlohmann::json(std::string(type)).dump() +
                             R"(,"challenge":)" + nlohmann::json(challenge_text).dump() +
                             R"(,"origin":)" + nlohmann::json(std::string(origin)).dump() +
                             R"(,"crossOrigin":false})";
    return Bytes(text.begin(), text.end());
}

}  // namespace vesk::webauthn
