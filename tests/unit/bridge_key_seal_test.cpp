// Sealing what the vault left in the clear, at start and at the end: a lock
// without the password only when a vault exists and lists unsealed handles.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bridge/key_seal.hpp"
#include "core/json_text.hpp"

namespace vesk {
namespace {

// What the fake vault commands answer, and what the lock was given.
struct SealScene {
    CmdResult status = CmdResult(Json::object());
    CmdResult lock = CmdResult(Json{{"ok", true}});
    std::vector<Json> lock_calls;  // the password argument of each vault_lock
};
SealScene* g_seal_scene = nullptr;

CmdResult fake_vault_status(const Args& /*args*/) { return g_seal_scene->status; }
CmdResult fake_vault_lock(const Args& args) {
    const auto password = args.opt_text("password");
    g_seal_scene->lock_calls.push_back(password ? Json(*password) : Json(nullptr));
    return g_seal_scene->lock;
}

const Dispatcher& fake_vault_dispatcher() {
    static const std::vector<CommandSpec> table = {
        {"vault_status", {}, fake_vault_status},
        {"vault_lock", {{"password", ArgType::OptText}}, fake_vault_lock}};
    static const Dispatcher dispatcher(table);
    return dispatcher;
}

struct SealCase {
    const char* what;
    CmdResult status;
    CmdResult lock;
    SealOutcome outcome;
    bool locks;
};

TEST(SealUnsealedKeys, LocksWithoutAPasswordOnlyWhenTheVaultListsKeysInTheClear) {
    const auto json = [](const char* text) { return CmdResult(*parse_json(text)); };
    const std::vector<SealCase> cases = {
        {"unsealed handles under a vault", json(R"({"vault_exists":true,"unsealed":["alice","bob"]})"),
         json(R"({"ok":true,"sealed":["alice","bob"]})"), SealOutcome::sealed, true},
        {"the lock refuses", json(R"({"vault_exists":true,"unsealed":["alice"]})"),
         json(R"({"ok":false,"error":"disk full"})"), SealOutcome::failed, true},
        {"the lock fails to run", json(R"({"vault_exists":true,"unsealed":["alice"]})"),
         CmdResult(fail(FailureKind::timeout, "python3 lock timed out after 120s")), SealOutcome::failed, true},
        {"all sealed already", json(R"({"vault_exists":true,"unsealed":[]})"), json(R"({"ok":true})"),
         SealOutcome::nothing_unsealed, false},
        // Plaintext keys without a vault are the unprotected mode, not a leak to seal.
        {"no vault", json(R"({"vault_exists":false,"unsealed":["alice"]})"), json(R"({"ok":true})"),
         SealOutcome::no_vault, false},
        {"status without unsealed", json(R"({"vault_exists":true})"), json(R"({"ok":true})"), SealOutcome::failed,
         false},
        {"status that is no verdict", json(R"(["vault_exists"])"), json(R"({"ok":true})"), SealOutcome::failed, false},
        {"status fails", CmdResult(fail("vault.py not found next to veskchat.py")), json(R"({"ok":true})"),
         SealOutcome::failed, false},
    };
    for (const SealCase& row : cases) {
        SealScene scene{row.status, row.lock, {}};
        g_seal_scene = &scene;
        EXPECT_EQ(seal_unsealed_keys(fake_vault_dispatcher()), row.outcome) << row.what;
        if (row.locks) {
            EXPECT_EQ(scene.lock_calls, (std::vector<Json>{Json(nullptr)})) << row.what;
        } else {
            EXPECT_TRUE(scene.lock_calls.empty()) << row.what;
        }
    }
    g_seal_scene = nullptr;
}

}  // namespace
}  // namespace vesk
