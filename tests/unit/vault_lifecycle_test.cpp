// The account lifecycle against the reference sibling tools (siblings/): a
// fresh phrase, a pasted identity, a vault over it, lock, unlock, export and
// import of the container.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../fixtures/vault/scripted_tools.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::SiblingMachine;

const fs::path kSiblings = fs::path(VESK_SOURCE_DIR) / "siblings";

class VaultLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kSiblings / "veskchat" / "vault.py") || !fs::exists(kSiblings / "phrasekit" / "derive.py")) {
            GTEST_SKIP() << "reference sibling tools not present";
        }
        // The tool home holds links to the reference scripts; their data tree stays in the sandbox.
        fs::remove(machine.chat_home() / "veskchat.py");
        for (const char* entry : {"veskchat.py", "vault.py", "vclib"}) {
            fs::create_symlink(kSiblings / "veskchat" / entry, machine.chat_home() / entry);
        }
        fs::create_directories(machine.root() / "phrasekit");
        fs::create_symlink(kSiblings / "phrasekit" / "derive.py", machine.root() / "phrasekit" / "derive.py");
    }

    static Json call_ok(const std::string& name, const Json& args = Json::object()) {
        auto result = SiblingMachine::call(name, args);
        EXPECT_TRUE(result) << name << ": " << result.error();
        return result ? *result : Json();
    }

    SiblingMachine machine;
    ScopedEnv data_env{"VESKCHAT_DATA"};
};

TEST_F(VaultLifecycle, PhraseImportVaultLockUnlockExportUnwrap) {
    data_env.unset();
    const auto phrase = call_ok("seed_mnemonic");
    ASSERT_TRUE(phrase.contains("mnemonic")) << phrase.dump();

    // Creating from the phrase needs the relay's keyserver; a pasted identity does not.
    const auto imported = call_ok("import_identity_json",
                                  {{"text", R"({"handle": "Alice", "x25519_priv": "eA==", "ed25519_priv": "ZQ=="})"}});
    ASSERT_EQ(imported.value("handle", ""), "alice") << imported.dump();
    EXPECT_EQ(call_ok("vault_status").value("vault_exists", true), false);
    call_ok("vault_setup", {{"password", "correct horse"}});
    const auto status = call_ok("vault_status");
    EXPECT_EQ(status.value("vault_exists", false), true) << status.dump();

    call_ok("vault_lock", {{"password", nullptr}});
    const auto wrong = call_ok("vault_unlock", {{"password", "wrong horse"}});
    EXPECT_EQ(wrong.value("ok", true), false) << wrong.dump();
    EXPECT_EQ(wrong.value("bad_password", false), true) << wrong.dump();
    const auto right = call_ok("vault_unlock", {{"password", "correct horse"}});
    EXPECT_EQ(right.value("ok", false), true) << right.dump();

    const auto exported = call_ok("export_identity", {{"handle", "alice"}, {"password", "export pw"}});
    ASSERT_TRUE(exported.contains("out_path")) << exported.dump();
    const std::string container = exported["out_path"];
    EXPECT_TRUE(fs::is_regular_file(container)) << exported.dump();

    const auto unwrapped = call_ok("import_identity_container", {{"path", container}, {"password", "export pw"}});
    EXPECT_EQ(unwrapped.value("handle", ""), "alice") << unwrapped.dump();
}

}  // namespace
}  // namespace vesk
