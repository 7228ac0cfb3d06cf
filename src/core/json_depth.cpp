#include "core/json_depth.hpp"

namespace vesk {

std::string json_too_deep_text() {
    return "nesting deeper than " + std::to_string(kJsonMaxDepth) + " levels";
}

std::string json_too_many_values_text() {
    return "more than " + std::to_string(kJsonMaxValues) + " values";
}

// nlohmann prefixes every message with "[json.exception.parse_error.NNN] ";
// the id is noise to a reader.
std::string without_exception_id(std::string message) {
    if (!message.empty() && message.front() == '[') {
        if (const auto close = message.find("] "); close != std::string::npos) message.erase(0, close + 2);
    }
    return message;
}

std::string without_quoted_input(std::string fault) {
    if (const auto cut = fault.find("; last read:"); cut != std::string::npos) fault.erase(cut);
    return fault;
}

}  // namespace vesk
