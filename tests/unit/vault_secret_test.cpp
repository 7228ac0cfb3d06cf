// The app password and export passwords reach the vault tool on its standard
// input only: never on its command line, in its environment, in a result or
// in an error text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../fixtures/vault/scripted_tools.hpp"

namespace vesk {
namespace {

using testing::ScriptedTool;
using testing::SiblingMachine;

constexpr const char* kSentinel = "S3ntinel-pw-7f3a9c";

std::string everything_but_stdin(Json call) {
    call.erase("stdin");
    return call.dump();
}

TEST(VaultSecrets, PasswordTravelsOnlyOnStandardInput) {
    SiblingMachine machine;
    const ScriptedTool vault = machine.vault_tool();
    const auto container = machine.root() / "alice.enc.json";
    testing::write_file(container, "{}");

    struct Case {
        const char* command;
        Json args;
    };
    const std::vector<Case> cases{
        {"vault_setup", {{"password", kSentinel}}},
        {"vault_unlock", {{"password", kSentinel}}},
        {"vault_lock", {{"password", kSentinel}}},
        {"export_identity", {{"handle", "alice"}, {"password", kSentinel}}},
        {"import_identity_container", {{"path", container.string()}, {"password", kSentinel}}},
    };
    // Each outcome the host can report: a verdict, no verdict with the run
    // record, a failing exit with text on both streams.
    const std::vector<Json> replies{
        Json{{"stdout", "{\"ok\":false,\"bad_password\":true}\n"}, {"code", 1}},
        Json{{"stdout", "working\n"}, {"stderr", "warning\n"}, {"code", 0}},
        Json{{"stdout", ""}, {"stderr", "Traceback: boom\n"}, {"code", 2}},
    };
    for (const auto& reply : replies) {
        vault.answer_with(reply);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.command) + " / " + reply.dump());
            const auto before = vault.calls().size();
            const auto result = SiblingMachine::call(c.command, c.args);
            const std::string shown = result ? result->dump() : result.error();
            EXPECT_EQ(shown.find(kSentinel), std::string::npos) << shown;

            const auto calls = vault.calls();
            ASSERT_EQ(calls.size(), before + 1);
            EXPECT_EQ(calls.back()["stdin"], std::string(kSentinel) + "\n");
            const std::string rest = everything_but_stdin(calls.back());
            EXPECT_EQ(rest.find(kSentinel), std::string::npos) << rest;
        }
    }
}

}  // namespace
}  // namespace vesk
