// Typed view of one command's arguments. The dispatcher checks every declared
// key against its type before a body runs, so the accessors below never fail
// for keys the command declared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vesk {

enum class ArgType { Text, Integer, Bool, TextList, AnyJson, OptText, OptInteger };

struct ArgSpec {
    const char* key;  // camelCase key as the page sends it
    ArgType type;
};

/// Checks one argument against its declared type. Returns the bridge's
/// message on failure (naming command and key), nothing when it is acceptable.
std::optional<std::string> check_arg(std::string_view command, const Json& args, const ArgSpec& spec);

class Args {
public:
    explicit Args(const Json& object) : object_(object) {}

    [[nodiscard]] std::string text(const char* key) const;
    [[nodiscard]] std::int64_t integer(const char* key) const;
    [[nodiscard]] bool boolean(const char* key) const;
    [[nodiscard]] std::vector<std::string> text_list(const char* key) const;
    [[nodiscard]] const Json& any(const char* key) const;
    [[nodiscard]] std::optional<std::string> opt_text(const char* key) const;
    [[nodiscard]] std::optional<std::int64_t> opt_integer(const char* key) const;

private:
    const Json& object_;
};

/// True when `value` is a JSON number with no fractional part inside the
/// signed 64-bit range; stores it in `out`.
bool json_as_int64(const Json& value, std::int64_t& out);

}  // namespace vesk
