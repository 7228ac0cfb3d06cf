/*
 * Finds the vault script, runs it with one subcommand and reduces the run record to a single JSON
 * answer. vault_call leads: vault_script gives the path, the runner starts it, and vault_verdict
 * reads the output. An error result means that the script was not found or the run failed. A tool
 * that ran but printed no JSON is still a success value, with `ok` false, so callers have to read
 * both.
 */
#include "commands/vault/vault_call.hpp"

#include <chrono>
#include <system_error>

#include "core/text_rules.hpp"
#include "tools/process_runner.hpp"
#include "tools/tool_homes.hpp"

namespace vesk {

namespace {
constexpr std::chrono::seconds kVaultLimit{120};
}  // namespace

Result<std::filesystem::path> vault_script() {
    auto home = veskchat_home();
    if (!home) return fail(home.error());
    auto script = *home / "vault.py";
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link passes here and fails only when
    // run.
    if (!std::filesystem::exists(std::filesystem::symlink_status(script, ec))) {
        return fail("vault.py not found next to veskchat.py");
    }
    return script;
}

Json vault_verdict(const Json& run_record, const std::string& subcommand) {
    const auto out = run_record.find("stdout");
    if (out != run_record.end() && out->is_string()) {
        if (auto verdict = last_line_json(out->get_ref<const std::string&>())) return *verdict;
    }
    // Silence is no verdict: whatever the exit code, nothing was confirmed.
    Json record = run_record;
    // Overwrites any `ok` the run record already carries.
    record["ok"] = false;
    record["error"] = "vault.py " + subcommand + " returned no JSON verdict";
    return record;
}

CmdResult vault_call(const ToolRunner& tools, const std::string& subcommand, const std::vector<std::string>& extra,
                     const std::optional<std::string>& password) {
    auto script = vault_script();
    if (!script) return fail(script.error());
    std::vector<std::string> args{subcommand};
    args.insert(args.end(), extra.begin(), extra.end());
    auto run = tools.script({*script, args, password, kVaultLimit, std::nullopt, std::nullopt});
    if (!run) return run;
    return vault_verdict(*run, subcommand);
}

}  // namespace vesk
