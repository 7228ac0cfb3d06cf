// App-password vault and account lifecycle: the host drives the vault, mnemonic
// and chat tools and writes plaintext identity imports; it holds no keys.
#include "commands/vault/vault.hpp"

#include <chrono>
#include <system_error>

#include "commands/vault/vault_call.hpp"
#include "commands/vault/vault_export.hpp"
#include "commands/vault/vault_identity_import.hpp"
#include "commands/vault/vault_mnemonic.hpp"
#include "commands/vault/vault_words.hpp"
#include "passkey/gate.hpp"
#include "tools/process_runner.hpp"
#include "tools/tool_homes.hpp"

namespace vesk {

namespace {

// Passed by account_create straight to the chat runner; vault subcommands run under vault_call's
// own limit of 120 seconds.
constexpr std::chrono::seconds kAccountCreateLimit{60};
// Compared with code_points, not size(): four "é" are 8 bytes but count as 4 and are refused,
// eight of them pass.
constexpr std::size_t kMinPasswordCodePoints = 8;

// Code points, not bytes: continuation bytes (10xxxxxx) do not start one.
std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text) {
        // "é" is C3 A9: C3 & C0 is C0 and counts, A9 & C0 is 80 and does not. The text is not
        // validated, so stray continuation bytes add nothing, and a combining mark counts as one
        // of its own.
        if ((c & 0xC0U) != 0x80U) ++count;
    }
    return count;
}

// Stamps the export's file name. A clock set before 1970 gives 0, so the name never holds a minus
// sign.
std::int64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds > 0 ? static_cast<std::int64_t>(seconds) : 0;
}

// Only an object whose `ok` is the boolean true passes; {"ok": 1}, {"ok": "true"} and an array do
// not. The type is tested before get<bool>, which throws on any other type.
bool verdict_ok(const Json& verdict) {
    if (!verdict.is_object()) return false;
    const auto ok = verdict.find("ok");
    return ok != verdict.end() && ok->is_boolean() && ok->get<bool>();
}

}  // namespace

CmdResult vault_status(const Args& /*args*/, const ToolRunner& tools) {
    return vault_call(tools, "status", {}, std::nullopt);
}

// The length rule is applied here alone and before the tool starts; vault_unlock hands over
// whatever password it gets.
CmdResult vault_setup(const Args& args, const ToolRunner& tools) {
    const std::string password = args.text("password");
    if (code_points(password) < kMinPasswordCodePoints) return fail("password too short — minimum 8 characters");
    return vault_call(tools, "setup", {}, password);
}

// The order matters: the gate is asked first, and the stamp is cleared only after a verdict of ok.
// A failed run or a wrong password leaves the stamp as it was.
CmdResult vault_unlock(const Args& args, const ToolRunner& tools) {
    // Gated without a fresh assertion, or a passkey store that cannot be read.
    if (auto refusal = wa_unlock_refusal()) return *refusal;
    auto verdict = vault_call(tools, "unlock", {}, args.text("password"));
    // One assertion opens one unlock: the next needs a new one.
    if (verdict && verdict_ok(*verdict)) wa_clear_fresh_stamp();
    return verdict;
}

// The flag and the password go together: `--password-stdin` is passed exactly when there is
// something to put on standard input.
CmdResult vault_lock(const Args& args, const ToolRunner& tools) {
    if (auto password = args.opt_text("password")) return vault_call(tools, "lock", {"--password-stdin"}, *password);
    return vault_call(tools, "lock", {}, std::nullopt);
}

// The phrase goes back to the caller and is not kept here; account_create expects it again in its
// `mnemonic` argument.
CmdResult seed_mnemonic(const Args& /*args*/, const ToolRunner& tools) { return generate_mnemonic(tools); }

CmdResult account_create(const Args& args, const ToolRunner& tools) {
    const auto handle = account_handle(args.text("handle"));
    if (!handle) return fail("invalid handle (lowercase [a-z0-9_.-])");
    const auto words = split_words(args.text("mnemonic"));
    // Only the number of words is checked, after splitting, so line breaks and double spaces
    // between them do not matter. The words themselves are not looked up here.
    if (words.size() != 12 && words.size() != 24) return fail("mnemonic must be 12 or 24 words");
    // The chat tool takes the phrase as arguments; that is its interface.
    std::vector<std::string> command{"init", *handle, "--mnemonic"};
    // Each word becomes an argument of its own: a 12-word phrase makes a command of 3 + 12 = 15
    // entries.
    command.insert(command.end(), words.begin(), words.end());
    return tools.chat({command, chat_tail(std::nullopt, args.text("relay"), args.text("tallyd")), kAccountCreateLimit});
}

// Takes no runner because no tool is run. The text is checked before the home is looked up, so a
// bad paste fails without touching the disk.
CmdResult cmd_import_identity_json(const Args& args) {
    auto checked = check_identity_text(args.text("text"));
    if (!checked) return fail(checked.error());
    auto home = veskchat_home();
    if (!home) return fail(home.error());
    return write_identity_file(*checked, *home);
}

CmdResult import_identity_container(const Args& args, const ToolRunner& tools) {
    const std::string path = args.text("path");
    std::error_code ec;
    // With the error code nothing is thrown: a missing path, a folder and a path that cannot be
    // examined all end in this message. A link to a regular file is accepted.
    if (!std::filesystem::is_regular_file(path, ec)) return fail("no such file: " + path);
    return vault_call(tools, "unwrap", {"--in", path, "--password-stdin"}, args.text("password"));
}

CmdResult export_identity(const Args& args, const ToolRunner& tools) {
    auto dir = export_directory();
    if (!dir) return fail(dir.error());
    const std::string handle = lower_ascii(args.text("handle"));
    // Has to come before the name is built: a handle such as "a/b" would put the container in
    // another folder. Unlike account_handle, this path lower-cases the handle but does not trim
    // it.
    if (!usable_file_component(handle)) return fail("invalid handle");
    const auto container = *dir / export_file_name(handle, unix_seconds_now());
    auto verdict = vault_call(tools, "export", {"--handle", handle, "--out", container.string(), "--password-stdin"},
                              args.text("password"));
    if (!verdict) return verdict;
    // The path is added to any object verdict, also one with `ok` false, so its presence alone
    // does not mean that the file exists.
    return with_out_path(std::move(verdict).value(), container);
}

// These bind the bodies to the host's runner; the bodies themselves work with whichever ToolRunner
// they are given.
CmdResult cmd_vault_status(const Args& args) { return vault_status(args, system_tool_runner()); }
CmdResult cmd_vault_setup(const Args& args) { return vault_setup(args, system_tool_runner()); }
CmdResult cmd_vault_unlock(const Args& args) { return vault_unlock(args, system_tool_runner()); }
CmdResult cmd_vault_lock(const Args& args) { return vault_lock(args, system_tool_runner()); }
CmdResult cmd_seed_mnemonic(const Args& args) { return seed_mnemonic(args, system_tool_runner()); }
CmdResult cmd_account_create(const Args& args) { return account_create(args, system_tool_runner()); }
CmdResult cmd_export_identity(const Args& args) { return export_identity(args, system_tool_runner()); }
CmdResult cmd_import_identity_container(const Args& args) { return import_identity_container(args, system_tool_runner()); }

}  // namespace vesk
