/*
 * Checks JSON arguments against declared types and reads them back as C++ values. check_arg runs
 * first, once per declared key, and yields either an error text or nothing; a command body then
 * reads the same object through Args. Both sides share json_as_int64, so a number that passes the
 * check converts the same way later. The accessors repeat the type test and fall back to an empty
 * or absent value instead of throwing, so a key the command did not declare reads as missing.
 */
#include "bridge/args.hpp"

#include <cmath>

namespace vesk {

bool json_as_int64(const Json& value, std::int64_t& out) {
    // The library counts unsigned values as integers too, so they are excluded here and get their
    // own range test below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        out = value.get<std::int64_t>();
        return true;
    }
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // 9223372036854775807 still fits; 9223372036854775808 would turn negative in the cast, so
        // it is refused.
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return false;
        out = static_cast<std::int64_t>(u);
        return true;
    }
    if (value.is_number_float()) {
        // JSON has one number type; 3.0 is the integer 3, 2.5 is not an integer.
        const double d = value.get<double>();
        // Infinity and NaN must go before the range test and the cast, which is undefined for
        // them.
        if (!std::isfinite(d) || std::trunc(d) != d) return false;
        // 2^63 is the first double outside the range.
        if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
        out = static_cast<std::int64_t>(d);
        return true;
    }
    return false;
}

namespace {

const char* type_words(ArgType type) {
    switch (type) {
        case ArgType::Text: return "a string";
        case ArgType::Integer: return "an integer";
        case ArgType::Bool: return "true or false";
        case ArgType::TextList: return "an array of strings";
        case ArgType::AnyJson: return "a JSON value";
        case ArgType::OptText: return "a string or null";
        case ArgType::OptInteger: return "an integer or null";
    }
    // Reached only by a value outside the enum; leaving a case out of the switch lets the compiler
    // warn about a new type.
    return "a value";
}

// An empty array passes; one item of another type rejects the whole list.
bool is_text_list(const Json& v) {
    if (!v.is_array()) return false;
    for (const auto& item : v) {
        if (!item.is_string()) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> check_arg(std::string_view command, const Json& args, const ArgSpec& spec) {
    const auto it = args.find(spec.key);
    // Only these two types may be absent. AnyJson accepts null, but its key must still be there.
    const bool optional = spec.type == ArgType::OptText || spec.type == ArgType::OptInteger;
    if (it == args.end()) {
        if (optional) return std::nullopt;
        return std::string(command) + ": missing argument '" + spec.key + "'";
    }
    const Json& v = *it;
    // The check needs only the yes or no; the body converts again through Args.
    std::int64_t ignored = 0;
    bool good = false;
    switch (spec.type) {
        case ArgType::Text: good = v.is_string(); break;
        case ArgType::Integer: good = json_as_int64(v, ignored); break;
        case ArgType::Bool: good = v.is_boolean(); break;
        case ArgType::TextList: good = is_text_list(v); break;
        case ArgType::AnyJson: good = true; break;
        case ArgType::OptText: good = v.is_null() || v.is_string(); break;
        case ArgType::OptInteger: good = v.is_null() || json_as_int64(v, ignored); break;
    }
    if (good) return std::nullopt;
    // For example, cents of 2.5 gives "tallyd_topup: argument 'cents' must be an integer".
    return std::string(command) + ": argument '" + spec.key + "' must be " + type_words(spec.type);
}

std::string Args::text(const char* key) const {
    const auto it = object_.find(key);
    return (it != object_.end() && it->is_string()) ? it->get<std::string>() : std::string{};
}

// json_as_int64 leaves out untouched on failure, so a missing or unsuitable value reads as 0.
std::int64_t Args::integer(const char* key) const {
    std::int64_t out = 0;
    const auto it = object_.find(key);
    if (it != object_.end()) json_as_int64(*it, out);
    return out;
}

bool Args::boolean(const char* key) const {
    const auto it = object_.find(key);
    return it != object_.end() && it->is_boolean() && it->get<bool>();
}

std::vector<std::string> Args::text_list(const char* key) const {
    std::vector<std::string> out;
    const auto it = object_.find(key);
    if (it == object_.end() || !it->is_array()) return out;
    for (const auto& item : *it) {
        if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}

// The reference points into the caller's arguments or at the shared null, so it must not outlive
// the arguments.
const Json& Args::any(const char* key) const {
    static const Json null_value;  // immutable; shared safely across threads
    const auto it = object_.find(key);
    return it != object_.end() ? *it : null_value;
}

// Absent and null both give nullopt, while an empty string stays a present value.
std::optional<std::string> Args::opt_text(const char* key) const {
    const auto it = object_.find(key);
    if (it == object_.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::int64_t> Args::opt_integer(const char* key) const {
    const auto it = object_.find(key);
    std::int64_t out = 0;
    if (it == object_.end() || !json_as_int64(*it, out)) return std::nullopt;
    return out;
}

}  // namespace vesk
