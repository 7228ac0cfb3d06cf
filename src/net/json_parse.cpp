#include "net/json_parse.hpp"

#include <string>

namespace vesk {

// nlohmann prefixes every message with "[json.exception.parse_error.NNN] ";
// the id is noise to a reader.
std::string without_exception_id(std::string message) {
    if (!message.empty() && message.front() == '[') {
        if (const auto close = message.find("] "); close != std::string::npos) message.erase(0, close + 2);
    }
    return message;
}

namespace {

Result<Json> parse_with(std::string_view text, bool quote_input) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        std::string message = without_exception_id(e.what());
        if (!quote_input) {
            if (const auto cut = message.find("; last read:"); cut != std::string::npos) message.erase(cut);
        }
        return fail(std::move(message));
    }
}

}  // namespace

Result<Json> parse_json_explained(std::string_view text) { return parse_with(text, true); }

Result<Json> parse_json_quietly(std::string_view text) { return parse_with(text, false); }

}  // namespace vesk
