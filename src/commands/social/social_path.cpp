/*
 * Supplies the server origin and decides which page paths may be appended to it.
 */
#include "commands/social/social_path.hpp"

#include <cstdlib>

#include "core/json_text.hpp"

namespace vesk {

namespace {

constexpr std::size_t kMaxPathBytes = 512;
constexpr std::string_view kPathPunctuation = "?/&=:-_.%~";

bool allowed(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kPathPunctuation.find(c) != std::string_view::npos;
}

}  // namespace

std::string rerozoz_base_url() {
    if (const char* raw = std::getenv("REROZOZ_URL")) {
        const std::string value(raw);
        if (utf8_lossy(value) == value) return value;
    }
    return "http://127.0.0.1:8832";
}

bool veskpub_path_ok(std::string_view path) {
    // The 512 bytes include any query, since '?', '&' and '=' count as path characters here.
    if (path.empty() || path.front() != '/' || path.size() > kMaxPathBytes) return false;
    // Dots, colons and slashes are each allowed alone, so these sequences need their own test;
    // "/a..b" is refused too.
    if (path.find("..") != std::string_view::npos || path.find("://") != std::string_view::npos) return false;
    for (const char c : path) {
        if (!allowed(c)) return false;
    }
    return true;
}

}  // namespace vesk
