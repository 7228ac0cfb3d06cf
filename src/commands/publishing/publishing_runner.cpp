#include "commands/publishing/publishing_runner.hpp"

#include <optional>
#include <string_view>
#include <system_error>

#include "commands/publishing/publishing_home.hpp"
#include "core/ascii_text.hpp"
#include "core/json_text.hpp"
#include "core/text_rules.hpp"
#include "tools/process_runner.hpp"

namespace vesk {

namespace {

std::string member_text(const Json& record, const char* key) {
    const auto it = record.find(key);
    return (it != record.end() && it->is_string()) ? it->get<std::string>() : std::string{};
}

// A blank stderr says nothing; it must not become an empty error text.
Failure stderr_or_default(const std::string& err) {
    return fail(short_err(trim_ascii_space(err).empty() ? std::string_view("rerozoz CLI failed") : std::string_view(err)));
}

}  // namespace

CmdResult publishing_outcome(const Json& run_record) {
    const auto code = run_record.find("code");
    // A missing or non-integer code counts as failure; the type is tested before the value is
    // read.
    const bool succeeded = code != run_record.end() && code->is_number_integer() && code->get<std::int64_t>() == 0;
    const std::string out = member_text(run_record, "stdout");
    const std::string err = member_text(run_record, "stderr");

    // The whole output is tried first because the last line of pretty-printed JSON may be a lone
    // "}", which does not parse.
    std::optional<Json> found = parse_json(trim_ascii_space(out));
    if (!found) found = last_line_json(out);

    if (found) {
        if (succeeded) return *found;
        // On failure, a text "error" member wins over stderr; JSON without one is dropped.
        if (found->is_object()) {
            const auto message = found->find("error");
            if (message != found->end() && message->is_string()) return fail(short_err(message->get<std::string>()));
        }
        return stderr_or_default(err);
    }
    if (succeeded) return Json{{"raw", out}};
    return stderr_or_default(err);
}

CmdResult run_publishing(const ToolRunner& tools, const std::string& script, const std::vector<std::string>& args,
                         std::chrono::seconds limit) {
    auto home = publishing_home();
    if (!home) return fail(home.error());
    const auto path = *home / script;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        return fail(script + " not present — veskpub protocol pending");
    }
    const auto workdir = home->has_relative_path() ? home->parent_path() : *home;
    auto run = tools.script({path, args, std::nullopt, limit, workdir, std::nullopt});
    if (!run) return run;
    return publishing_outcome(*run);
}

}  // namespace vesk
