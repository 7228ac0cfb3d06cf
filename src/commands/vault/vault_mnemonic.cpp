/*
 * Asks an external script for a new recovery phrase and accepts only output of the expected
 * length. generate_mnemonic finds the script's folder first, then works through the Python
 * candidates in order. mnemonic_from_run judges each finished run, and the first phrase it accepts
 * ends the loop. Nothing is stored.
 */
#include "commands/vault/vault_mnemonic.hpp"

#include <chrono>
#include <system_error>

#include "commands/vault/vault_words.hpp"
#include "tools/process_runner.hpp"
#include "tools/tool_homes.hpp"

namespace vesk {

namespace {
constexpr std::chrono::seconds kMnemonicLimit{30};
// Tied to `--bits 128` in generate_mnemonic; the two have to change together.
constexpr std::size_t kGeneratedWords = 12;
}  // namespace

Result<std::filesystem::path> phrasekit_dir() {
    auto home = veskchat_home();
    if (!home) return fail(home.error());
    // The root folder is its own parent, so a home of "/" has no place beside it and is refused.
    if (!home->has_relative_path()) return fail("no parent for veskchat home");
    auto dir = home->parent_path() / "phrasekit";
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(dir / "derive.py", ec))) {
        return fail("phrasekit/derive.py not found next to the veskchat home");
    }
    return dir;
}

std::optional<std::string> mnemonic_from_run(const Json& run_record) {
    const auto ok = run_record.find("ok");
    const auto out = run_record.find("stdout");
    if (ok == run_record.end() || !ok->is_boolean() || !ok->get<bool>()) return std::nullopt;
    if (out == run_record.end() || !out->is_string()) return std::nullopt;
    const std::string_view phrase = trim_ascii_space(out->get_ref<const std::string&>());
    // Guards against a run that reports success but prints something else, such as an extra
    // notice.
    if (split_words(phrase).size() != kGeneratedWords) return std::nullopt;
    return std::string(phrase);
}

CmdResult generate_mnemonic(const ToolRunner& tools) {
    auto dir = phrasekit_dir();
    if (!dir) return fail(dir.error());
    const auto script = *dir / "derive.py";
    // Unlike the other runners this one moves on after any failed run: a phrase
    // from a later interpreter is as good as one from the first.
    for (const auto& interpreter : python_candidates()) {
        auto run = tools.script({script, {"mnemonic", "--bits", "128"}, std::nullopt, kMnemonicLimit, *dir, interpreter});
        if (!run) continue;
        if (auto phrase = mnemonic_from_run(*run)) return Json{{"mnemonic", *phrase}};
    }
    // Errors of the single runs are dropped; the caller sees this one text whichever of them
    // failed.
    return fail(FailureKind::tool_failed, "could not generate a mnemonic (phrasekit/derive.py failed)");
}

}  // namespace vesk
