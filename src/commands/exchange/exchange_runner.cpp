/*
 * Runs the exchange client as a script and reduces its exit code, standard output and standard
 * error to one command result. run_exchange finds the client and starts it; a run that completes
 * goes to exchange_outcome, which looks for JSON on standard output first and for error text after
 * that. The small helpers read run records and client replies without throwing on missing or
 * mistyped members. No state is kept between calls.
 */
#include "commands/exchange/exchange_runner.hpp"

#include <optional>
#include <string_view>

#include "commands/exchange/exchange_home.hpp"
#include "core/ascii_text.hpp"
#include "core/json_text.hpp"
#include "core/text_rules.hpp"
#include "tools/process_runner.hpp"

namespace vesk {

namespace {

// A missing or non-string member reads as empty text, so exchange_outcome treats it like a stream
// that printed nothing.
std::string member_text(const Json& record, const char* key) {
    const auto it = record.find(key);
    return (it != record.end() && it->is_string()) ? it->get<std::string>() : std::string{};
}

// Empty when there is no JSON, it is not an object, or "error" is not a string; the caller then
// tries its next source of error text.
std::optional<std::string> error_member(const std::optional<Json>& value) {
    if (!value || !value->is_object()) return std::nullopt;
    const auto it = value->find("error");
    if (it == value->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The client's error object, of kind unreachable when it says the venue was not
// reached (it says so only for the calls that move nothing).
std::optional<Failure> client_failure(const std::optional<Json>& value) {
    auto message = error_member(value);
    if (!message) return std::nullopt;
    const auto kind = value->find("kind");
    const bool unreachable = kind != value->end() && kind->is_string() && kind->get<std::string>() == "unreachable";
    return unreachable ? fail(FailureKind::unreachable, short_err(*message)) : fail(short_err(*message));
}

}  // namespace

CmdResult exchange_outcome(const Json& run_record) {
    const auto code = run_record.find("code");
    // A run record without an integer code counts as failed, not as success.
    const bool succeeded = code != run_record.end() && code->is_number_integer() && code->get<std::int64_t>() == 0;
    const std::string out = member_text(run_record, "stdout");
    const std::string err = member_text(run_record, "stderr");

    // The whole output is tried first, so JSON spread over several lines is accepted. Only when
    // that fails is last_line_json asked.
    std::optional<Json> out_json = parse_json(trim_ascii_space(out));
    if (!out_json) out_json = last_line_json(out);
    const std::optional<Json> err_json = parse_json(trim_ascii_space(err));
    const bool has_err_text = !trim_ascii_space(err).empty();

    if (!out_json) {
        if (auto failure = client_failure(err_json)) return *failure;
        // No verdict at all (a crash's traceback, or nothing readable).
        if (has_err_text) return fail(FailureKind::tool_failed, short_err(err));
        return fail(FailureKind::tool_failed, short_err("veskx_client.py produced no JSON"));
    }
    if (succeeded) return *out_json;
    // From here the client printed JSON but its exit code was not 0. An error named on standard
    // output wins over one on standard error, then raw error text, then a fixed message. None of
    // these is tool_failed, the kind kept for runs without JSON.
    if (auto failure = client_failure(out_json)) return *failure;
    if (auto failure = client_failure(err_json)) return *failure;
    if (has_err_text) return fail(short_err(err));
    return fail(short_err("veskx_client.py failed"));
}

CmdResult run_exchange(const ToolRunner& tools, const std::vector<std::string>& args, std::chrono::seconds limit) {
    auto home = exchange_home();
    if (!home) return fail(home.error());
    // For /opt/veskx the client runs in /opt. A home with nothing after its root has no parent to
    // move up to, so it is used itself.
    const auto workdir = home->has_relative_path() ? home->parent_path() : *home;
    auto run = tools.script({*home / "veskx_client.py", args, std::nullopt, limit, workdir, std::nullopt});
    if (!run) return run;
    return exchange_outcome(*run);
}

}  // namespace vesk
