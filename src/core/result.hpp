// Errors as values: every host command and most helpers return Result<T>,
// which holds either a value or a plain-language error string.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

namespace vesk {

using Json = nlohmann::json;

/// What kind of failure a text describes, so that callers (the page among
/// them) decide by kind and never by searching the words.
enum class FailureKind {
    failed,           ///< nothing more is known
    bad_input,        ///< the caller's arguments were refused before anything ran
    unreachable,      ///< the request never left: nothing moved
    timeout,          ///< no answer within the time limit (for a call that moves nothing)
    outcome_unknown,  ///< a value-moving request was sent and its answer did not come
    refused,          ///< the service answered with an error
    bad_reply,        ///< the service answered something that is not a reply
    tool_failed,      ///< a sibling tool ran but gave no usable verdict
};

/// The kind's name on the bridge ("outcome_unknown", …).
constexpr const char* failure_kind_name(FailureKind kind) noexcept {
    switch (kind) {
        case FailureKind::bad_input: return "bad_input";
        case FailureKind::unreachable: return "unreachable";
        case FailureKind::timeout: return "timeout";
        case FailureKind::outcome_unknown: return "outcome_unknown";
        case FailureKind::refused: return "refused";
        case FailureKind::bad_reply: return "bad_reply";
        case FailureKind::tool_failed: return "tool_failed";
        case FailureKind::failed: break;
    }
    return "failed";
}

/// A failure carried as a value. Construct with `fail("text")` or
/// `fail(FailureKind::…, "text")`.
struct Failure {
    std::string message;
    FailureKind kind = FailureKind::failed;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }
inline Failure fail(FailureKind kind, std::string message) { return Failure{std::move(message), kind}; }

template <class T>
class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    [[nodiscard]] const T& value() const& { return std::get<0>(state_); }
    [[nodiscard]] T& value() & { return std::get<0>(state_); }
    [[nodiscard]] T&& value() && { return std::get<0>(std::move(state_)); }
    [[nodiscard]] const std::string& error() const { return std::get<1>(state_).message; }
    [[nodiscard]] FailureKind error_kind() const { return std::get<1>(state_).kind; }
    /// The failure itself, to pass on with its kind: `return r.failure();`.
    [[nodiscard]] const Failure& failure() const { return std::get<1>(state_); }

    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }

private:
    std::variant<T, Failure> state_;
};

/// The outcome of one host command: a JSON value or an error string.
using CmdResult = Result<Json>;

}  // namespace vesk
