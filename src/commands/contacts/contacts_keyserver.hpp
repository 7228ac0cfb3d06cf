// Looks a peer's public keys up at the relay's keyserver.
#pragma once

#include <string>

#include "core/result.hpp"
#include "net/http_json.hpp"

namespace vesk {

struct PeerKeys {
    std::string x25519_pub;
    std::string ed25519_pub;
};

/// GET <relay without trailing slashes>/pubkeys/<peer> with a 6 s limit,
/// sent through `http`. Fails with the HTTP client's text, or "keyserver has
/// no keys for " and the quoted peer when the answer lacks either key.
Result<PeerKeys> keyserver_keys(const std::string& relay, const std::string& peer, const HttpClient& http);

/// The keyserver URL for `peer`: trailing slashes of `relay` removed.
std::string keyserver_url(const std::string& relay, const std::string& peer);

}  // namespace vesk
