/*
 * Decides from plain strings what an HTTP request may reach, without doing any input or output.
 * route_request checks Host, then Origin, then the token prefix, and only then path and method, so
 * a foreign Host is refused whatever the path says.
 */
#include "devserver/dev_server.hpp"

namespace vesk::devserver {

namespace {

// The match is exact and includes the port, so a Host without one is refused.
bool own_host(std::string_view host, int port) {
    const std::string suffix = ":" + std::to_string(port);
    return host == "localhost" + suffix || host == "127.0.0.1" + suffix;
}

bool own_origin(std::string_view origin, int port) {
    const std::string suffix = ":" + std::to_string(port);
    return origin == "http://localhost" + suffix || origin == "http://127.0.0.1" + suffix;
}

}  // namespace

Decision route_request(const RequestFacts& request, std::string_view token, int port) {
    if (!own_host(request.host, port)) return {Route::Refused, {}};
    // An absent Origin passes here because ordinary page loads send none; the invoke route below
    // is stricter.
    if (!request.origin.empty() && !own_origin(request.origin, port)) return {Route::Refused, {}};

    const std::string prefix = "/" + std::string(token) + "/";
    if (token.empty() || request.path.compare(0, prefix.size(), prefix) != 0) return {Route::NotFound, {}};
    // With token "ab" the prefix "/ab/" has 4 characters, so "/ab/x.css" leaves "/x.css".
    const std::string rest = request.path.substr(prefix.size() - 1);  // keeps the leading slash

    if (rest == "/__vesk_invoke") {
        // Browsers always send Origin on a cross-origin or scripted POST; demand it.
        if (request.method != "POST" || request.origin.empty()) return {Route::Refused, {}};
        return {Route::Invoke, {}};
    }
    if (request.method != "GET" && request.method != "HEAD") return {Route::NotFound, {}};
    if (rest == "/__vesk_bridge.js") return {Route::BridgeScript, {}};
    return {Route::Asset, rest};
}

bool body_length_allowed(std::string_view content_length) {
    if (content_length.empty()) return true;
    std::size_t value = 0;
    for (const char c : content_length) {
        if (c < '0' || c > '9') return false;
        // Tested before multiplying, so value stays below about ten times the limit; the last
        // digit is covered by the final comparison.
        if (value > kMaxBodyBytes) return false;  // already too long; stops before any overflow
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value <= kMaxBodyBytes;
}

std::string with_bridge_tag(std::string html) {
    // The relative src resolves beside the page, which keeps the token in the script's path.
    static const std::string tag = "<script src=\"__vesk_bridge.js\"></script>";
    const auto head = html.find("<head>");
    if (head == std::string::npos) return tag + html;
    html.insert(head + 6, tag);
    return html;
}

}  // namespace vesk::devserver
