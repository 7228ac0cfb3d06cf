// Passkeys in the real window under Xvfb: the embedded page's own enrol and
// unlock routines (ui/services/passkeys.js, called as the settings drawer and the lock
// screen call them) run against a software security key reached through
// libfido2, the host's passkey gate accepts what they produce, and refusals
// reach the page as the DOMException names its messages expect.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/main_window.hpp"
#include "app/pin_dialog.hpp"
#include "bridge/dispatcher.hpp"
#include "core/asset_table.hpp"
#include "soft_fido/soft_fido.hpp"
#include "window_harness.hpp"

namespace vesk {
namespace {

using soft_fido::Behaviour;
using test::spin_until;

constexpr const char* kPin = "4321";

// The open PIN dialog, or null.
GtkWindow* pin_dialog() {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* it = toplevels; it != nullptr; it = it->next) {
        auto* widget = GTK_WIDGET(it->data);
        if (gtk_widget_get_visible(widget) && g_strcmp0(gtk_widget_get_name(widget), app::kPinDialogName) == 0) {
            found = GTK_WINDOW(widget);
        }
    }
    g_list_free(toplevels);
    return found;
}

// The first descendant of `widget` of the given type.
GtkWidget* find_child(GtkWidget* widget, GType type) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* it = children; it != nullptr && found == nullptr; it = it->next) {
        found = find_child(GTK_WIDGET(it->data), type);
    }
    g_list_free(children);
    return found;
}

std::string dialog_text(GtkWindow* dialog) {
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    GtkWidget* label = find_child(area, GTK_TYPE_LABEL);
    return label != nullptr ? gtk_label_get_text(GTK_LABEL(label)) : "";
}

// Waits for the PIN dialog and answers it: the PIN typed and Continue, or Cancel.
// Returns the dialog's prompt text ("" when no dialog came).
std::string answer_pin_dialog(const char* pin) {
    GtkWindow* dialog = nullptr;
    if (!spin_until([&] { return (dialog = pin_dialog()) != nullptr; })) return "";
    const std::string text = dialog_text(dialog);
    if (pin != nullptr) {
        gtk_entry_set_text(GTK_ENTRY(find_child(GTK_WIDGET(dialog), GTK_TYPE_ENTRY)), pin);
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    } else {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    }
    return text;
}

// Starts `call` (an expression giving a promise) in the page without waiting;
// its outcome lands in window.__outcome[slot] as {ok, value} or {name, message}.
std::string start_call(WebKitWebView* view, const std::string& slot, const std::string& call) {
    return test::run_js(view,
        "window.__outcome = window.__outcome || {}; delete window.__outcome['" + slot + "'];"
        "Promise.resolve().then(() => " + call + ").then("
        "v => { window.__outcome['" + slot + "'] = {ok: true, value: v}; },"
        "e => { window.__outcome['" + slot + "'] = {name: e && e.name, message: e instanceof Error ? e.message : String(e),"
        "  isDomException: e instanceof DOMException}; });"
        "return 'started';");
}

// Waits for the outcome of a call made with start_call.
std::string outcome_of(WebKitWebView* view, const std::string& slot) {
    const std::string probe = "return Boolean(window.__outcome && window.__outcome['" + slot + "'])";
    if (!spin_until([&] { return test::run_js(view, probe) == "true"; })) return "no outcome";
    return test::run_js(view, "return window.__outcome['" + slot + "']");
}

// True once the embedded page (not the blank document before it) has loaded.
bool page_ready(WebKitWebView* view) {
    return spin_until([&] {
        return test::run_js(view, "return location.origin + ' ' + document.readyState") == R"("vesk://app complete")";
    });
}

// The page's own routines, as the drawer's "Add passkey" and the lock
// screen's passkey button call them.
constexpr const char* kEnrol =
    "import('./services/passkeys.js').then(async m => { const r = await m.pkEnroll(); await m.pkRefresh(); return r; })";
constexpr const char* kAssert = "import('./services/passkeys.js').then(m => m.pkAssert())";
constexpr const char* kState = "window.veskHost.invoke('webauthn_state')";

class PasskeyWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        soft_fido::SoftKeyConfig config;
        config.pin = kPin;
        key_ = new soft_fido::SoftKey(config);
        source_ = new soft_fido::SoftKeySource({key_});
        app::WindowOptions options;
        options.security_keys = source_;
        auto created = app::MainWindow::create(page_assets(), host_dispatcher(), options);
        ASSERT_TRUE(created.ok()) << created.error();
        window_ = created.value().release();
        gtk_widget_show_all(GTK_WIDGET(window_->window()));
        ASSERT_TRUE(page_ready(window_->view()));
    }

    // Each test starts with no passkey enrolled (the store holds at most four).
    void SetUp() override {
        key_->set_behaviour(Behaviour::Touched);
        std::filesystem::remove(std::filesystem::path(std::getenv("VESKCHAT_DIR")) / "webauthn.json");
        ASSERT_EQ(js("const m = await import('./services/passkeys.js'); await m.pkRefresh(); return m.pkEnrolled()"), "false");
    }

    static std::string js(const std::string& body) { return test::run_js(window_->view(), body); }
    static WebKitWebView* view() { return window_->view(); }

    // Enrols through the page's routine, answering the PIN dialog; the routine's outcome.
    static std::string enrol() {
        start_call(view(), "enrol", kEnrol);
        answer_pin_dialog(kPin);
        return outcome_of(view(), "enrol");
    }

    static inline soft_fido::SoftKey* key_ = nullptr;
    static inline soft_fido::SoftKeySource* source_ = nullptr;
    static inline app::MainWindow* window_ = nullptr;
};

TEST_F(PasskeyWindowTest, PageFindsTheInterfacesAndAnAttachedKey) {
    EXPECT_EQ(js("const m = await import('./services/passkeys.js'); return await m.pkProbe()"),
              R"({"checked":true,"webauthn":true,"platform":true,"origin":"vesk://app"})");
    EXPECT_EQ(js("return [typeof PublicKeyCredential.isUserVerifyingPlatformAuthenticatorAvailable,"
                 " typeof navigator.credentials.create, typeof navigator.credentials.get]"),
              R"(["function","function","function"])");
    // The page cannot make credential objects of its own.
    EXPECT_EQ(js("try { new PublicKeyCredential(); return 'made'; } catch (e) { return e.name; }"), R"("TypeError")");
}

TEST_F(PasskeyWindowTest, PageEnrolsAndUnlocksAndTheGateAcceptsBoth) {
    const std::string enrolled = enrol();
    EXPECT_EQ(enrolled, R"({"ok":true,"value":{"alg":-7,"enrolled":true,"fmt":"none","ok":true,"require_passkey":true}})");
    EXPECT_EQ(key_->credential_count(), 1u);
    EXPECT_EQ(js("const s = await " + std::string(kState) + "; return [s.enrolled, s.credentials.length, s.fresh_assertion]"),
              "[true,1,false]");

    // The lock screen's passkey button: a wrong PIN first, then the right one.
    start_call(view(), "assert", kAssert);
    const std::string first = answer_pin_dialog("0000");
    EXPECT_EQ(first.find("Wrong PIN"), std::string::npos) << first;
    const std::string second = answer_pin_dialog(kPin);
    EXPECT_NE(second.find("Wrong PIN"), std::string::npos) << second;
    const std::string asserted = outcome_of(view(), "assert");
    EXPECT_NE(asserted.find(R"("ok":true,"value":{"ok":true,"ttl_s":120,"verified_at":)"), std::string::npos) << asserted;
    EXPECT_EQ(js("const s = await " + std::string(kState) + "; return s.fresh_assertion"), "true");
    EXPECT_EQ(key_->pin_retries(), 8) << "a right PIN resets the retry count";
}

// Waits (in the page) until `expr` gives a non-empty text other than `skip`; that text.
std::string settle(const std::string& expr, const std::string& skip = "") {
    return "new Promise(done => { const t = setInterval(() => { const x = " + expr + ";"
           " if (x && x !== '" + skip + "') { clearInterval(t); done(x); } }, 20); })";
}

TEST_F(PasskeyWindowTest, DrawerAndLockScreenButtonsWorkWithTheKey) {
    // Settings → Security: the card offers "Add passkey"; pressing it enrols.
    // The drawer's view loads and wires itself with the drawer's first opening.
    EXPECT_EQ(js("await (await (await import('./shell/view_loader.js')).loadDrawer()).refreshPasskeyInfo();"
                 "return [document.getElementById('btn-pk-add').hidden, document.getElementById('pk-info').textContent]"),
              R"([false,"no passkey enrolled — add one to gate unlock with a fingerprint / face / PIN"])");
    start_call(view(), "add",
               "(() => { document.getElementById('toast').textContent = '';"
               " document.getElementById('btn-pk-add').click();"
               " return " + settle("document.getElementById('toast').textContent") + "; })()");
    answer_pin_dialog(kPin);
    EXPECT_EQ(outcome_of(view(), "add"),
              R"({"ok":true,"value":"passkey enrolled — unlock is gated by your platform authenticator"})");
    EXPECT_EQ(js("return " + settle("document.getElementById('pk-info').textContent", "no passkey enrolled — add one "
                                    "to gate unlock with a fingerprint / face / PIN")),
              R"("passkey ON · platform authenticator · ES256 · never used yet")");

    // The lock screen's passkey button, on a cold start: presence verified, password next.
    // (The lock screen offers passkeys only over a vault; without one it is the way back.)
    EXPECT_EQ(js("(await import('./state/state.js')).setVaultInfo({ vault_exists: true });"
                 "(await import('./views/lock.js')).showLock();"
                 "return " + settle("(document.getElementById('btn-lock-passkey').hidden ? '' : 'shown')")),
              R"("shown")");
    const std::string press = "(() => { document.getElementById('btn-lock-passkey').click();"
                              " return " + settle("document.getElementById('lock-msg').textContent",
                                                  "waiting for your authenticator…") + "; })()";
    start_call(view(), "unlock", press);
    answer_pin_dialog(kPin);
    EXPECT_EQ(outcome_of(view(), "unlock"),
              R"J({"ok":true,"value":"presence verified — enter your app password to decrypt (once per app start)"})J");
    EXPECT_EQ(js("const s = await " + std::string(kState) + "; return s.fresh_assertion"), "true");

    // A key that refuses: the lock screen says so in its error style.
    key_->set_behaviour(Behaviour::Refused);
    start_call(view(), "refused", press);
    answer_pin_dialog(kPin);
    EXPECT_EQ(outcome_of(view(), "refused"), R"({"ok":true,"value":"passkey: The security key refused the request."})");
    EXPECT_EQ(js("return document.getElementById('lock-msg').className"), R"("dim small err")");
}

TEST_F(PasskeyWindowTest, CredentialIsShapedAsThePageReadsIt) {
    // The page's own options, read back field by field as a browser gives them.
    start_call(view(), "shape",
        "import('./services/passkeys.js').then(async m => {"
        "  const cred = await navigator.credentials.create({publicKey: {"
        "    challenge: new Uint8Array(32).fill(7), rp: {id: 'app', name: 'Vesk Wallet'},"
        "    user: {id: new Uint8Array([1, 2, 3]), name: 'n', displayName: 'd'},"
        "    pubKeyCredParams: [{type: 'public-key', alg: -8}, {type: 'public-key', alg: -7}],"
        "    authenticatorSelection: {authenticatorAttachment: 'platform', userVerification: 'required'}}});"
        "  const client = JSON.parse(new TextDecoder().decode(cred.response.clientDataJSON));"
        "  const auth = new Uint8Array(cred.response.getAuthenticatorData());"
        "  return [cred instanceof PublicKeyCredential, cred.type, cred.id === m.u8b64u(cred.rawId),"
        "    cred.rawId instanceof ArrayBuffer, cred.authenticatorAttachment,"
        "    JSON.stringify(cred.getClientExtensionResults()), cred.response.getPublicKeyAlgorithm(),"
        "    cred.response.attestationObject.byteLength > auth.length, auth.length > 37 + cred.rawId.byteLength,"
        "    client.type, client.origin, client.challenge === m.u8b64u(new Uint8Array(32).fill(7)), client.crossOrigin];"
        "})");
    answer_pin_dialog(kPin);
    EXPECT_EQ(outcome_of(view(), "shape"),
              R"({"ok":true,"value":[true,"public-key",true,true,"platform","{}",-8,true,true,)"
              R"("webauthn.create","vesk://app",true,false]})");
}

TEST_F(PasskeyWindowTest, RefusalsReachThePageAsDomExceptionNames) {
    const std::string enrolled = enrol();
    ASSERT_NE(enrolled.find(R"("ok":true)"), std::string::npos) << enrolled;
    struct Case {
        const char* what;
        const char* call;
        Behaviour behaviour;
        const char* pin;  // answer to the PIN dialog; null cancels it, "" when none comes
        const char* name;
    };
    const Case cases[] = {
        {"the person cancels the PIN dialog", kAssert, Behaviour::Touched, nullptr, "NotAllowedError"},
        {"the key refuses", kAssert, Behaviour::Refused, kPin, "NotAllowedError"},
        {"the key answers garbage", kAssert, Behaviour::Garbage, kPin, "NotAllowedError"},
        {"another page's relying party", "navigator.credentials.get({publicKey: {challenge: new Uint8Array(32),"
         " rpId: 'example.com'}})", Behaviour::Touched, "", "SecurityError"},
        {"no public-key options", "navigator.credentials.create({password: {}})", Behaviour::Touched, "",
         "NotSupportedError"},
        {"only RS256 offered", "navigator.credentials.create({publicKey: {challenge: new Uint8Array(32),"
         " rp: {name: 'x'}, user: {id: new Uint8Array(4), name: 'n', displayName: 'd'},"
         " pubKeyCredParams: [{type: 'public-key', alg: -257}]}})", Behaviour::Touched, "", "NotSupportedError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        key_->set_behaviour(c.behaviour);
        start_call(view(), "refusal", c.call);
        if (c.pin == nullptr || *c.pin != '\0') answer_pin_dialog(c.pin);
        const std::string outcome = outcome_of(view(), "refusal");
        EXPECT_NE(outcome.find(std::string(R"("name":")") + c.name + "\""), std::string::npos) << outcome;
        EXPECT_NE(outcome.find(R"("isDomException":true)"), std::string::npos) << outcome;
        EXPECT_EQ(outcome.find(kPin), std::string::npos) << "the PIN must never reach the page";
        EXPECT_EQ(pin_dialog(), nullptr) << "no dialog is left open";
    }
}

TEST_F(PasskeyWindowTest, SecondRequestWhileOneRunsIsRefusedAndTheWindowStaysLive) {
    const std::string enrolled = enrol();
    ASSERT_NE(enrolled.find(R"("ok":true)"), std::string::npos) << enrolled;
    key_->set_behaviour(Behaviour::NeverTouched);
    start_call(view(), "first", kAssert);
    answer_pin_dialog(kPin);
    ASSERT_TRUE(spin_until([] { return key_->awaiting_touch(); }));

    // The window answers the page while the key waits; a second request is refused at once.
    EXPECT_EQ(js("return 1 + 1"), "2");
    start_call(view(), "second", kAssert);
    EXPECT_EQ(outcome_of(view(), "second"),
              R"({"name":"InvalidStateError","message":"a passkey request is already waiting for your security key",)"
              R"("isDomException":true})");
    EXPECT_TRUE(key_->awaiting_touch()) << "the first request is still running";

    // The cancel message the credentials script sends on abort ends the first one.
    js("await window.webkit.messageHandlers.veskWebauthn.postMessage(JSON.stringify({op: 'cancel'})); return 0");
    EXPECT_NE(outcome_of(view(), "first").find(R"("name":"NotAllowedError")"), std::string::npos);
    EXPECT_TRUE(spin_until([] { return !key_->awaiting_touch(); })) << "the key was told to stop";
}

TEST_F(PasskeyWindowTest, PageAbortEndsTheWaitForATouch) {
    const std::string enrolled = enrol();
    ASSERT_NE(enrolled.find(R"("ok":true)"), std::string::npos) << enrolled;
    key_->set_behaviour(Behaviour::NeverTouched);
    start_call(view(), "aborted",
        "(async () => { const s = await " + std::string(kState) + "; const c = new AbortController();"
        " window.__abort = c;"
        " return navigator.credentials.get({signal: c.signal, publicKey: {challenge: new Uint8Array(32),"
        "  allowCredentials: s.credentials.map(x => ({type: 'public-key', id: Uint8Array.from("
        "   atob(x.id.replace(/-/g, '+').replace(/_/g, '/') + '='.repeat((4 - x.id.length % 4) % 4)),"
        "   ch => ch.charCodeAt(0))}))}}); })()");
    answer_pin_dialog(kPin);
    ASSERT_TRUE(spin_until([] { return key_->awaiting_touch(); }));
    js("window.__abort.abort(); return 0");
    EXPECT_NE(outcome_of(view(), "aborted").find(R"("name":"AbortError")"), std::string::npos);
    EXPECT_TRUE(spin_until([] { return !key_->awaiting_touch(); })) << "the key was told to stop";
    // The host is free again: the next request runs.
    key_->set_behaviour(Behaviour::Touched);
    start_call(view(), "after", kAssert);
    answer_pin_dialog(kPin);
    EXPECT_NE(outcome_of(view(), "after").find(R"("verified_at")"), std::string::npos);
}

TEST_F(PasskeyWindowTest, UnansweredPinDialogEndsWithTheRequestTimeout) {
    const std::string enrolled = enrol();
    ASSERT_NE(enrolled.find(R"("ok":true)"), std::string::npos) << enrolled;
    // The shortest timeout the window allows (10 s); the PIN dialog is left alone.
    start_call(view(), "unanswered",
        "(async () => { const s = await " + std::string(kState) + ";"
        " return navigator.credentials.get({publicKey: {challenge: new Uint8Array(32), timeout: 10000,"
        "  userVerification: 'required',"
        "  allowCredentials: s.credentials.map(x => ({type: 'public-key', id: Uint8Array.from("
        "   atob(x.id.replace(/-/g, '+').replace(/_/g, '/') + '='.repeat((4 - x.id.length % 4) % 4)),"
        "   ch => ch.charCodeAt(0))}))}}); })()");
    ASSERT_TRUE(spin_until([] { return pin_dialog() != nullptr; })) << "no PIN dialog came";
    const std::string outcome = outcome_of(view(), "unanswered");
    EXPECT_EQ(outcome, R"({"name":"NotAllowedError","message":"The security key was not used in time. Try again and )"
                       R"(touch the key when it blinks.","isDomException":true})");
    EXPECT_TRUE(spin_until([] { return pin_dialog() == nullptr; })) << "the dialog closes with the request";
    // The host is free again: the next request is not refused as busy.
    start_call(view(), "after", kAssert);
    answer_pin_dialog(kPin);
    EXPECT_NE(outcome_of(view(), "after").find(R"("verified_at")"), std::string::npos);
}

// A window of its own, closed while its exchange waits for a touch.
TEST(PasskeyWindowClose, ClosingTheWindowCancelsTheRunningExchange) {
    soft_fido::SoftKeyConfig config;
    config.builtin_uv = true;  // no PIN dialog: the exchange goes straight to waiting for a touch
    soft_fido::SoftKey key(config);
    soft_fido::SoftKeySource source({&key});
    app::WindowOptions options;
    options.security_keys = &source;
    auto created = app::MainWindow::create(page_assets(), host_dispatcher(), options);
    ASSERT_TRUE(created.ok()) << created.error();
    std::unique_ptr<app::MainWindow> window = std::move(created.value());
    gtk_widget_show_all(GTK_WIDGET(window->window()));
    ASSERT_TRUE(page_ready(window->view()));

    key.set_behaviour(Behaviour::NeverTouched);
    start_call(window->view(), "closing",
               "navigator.credentials.create({publicKey: {challenge: new Uint8Array(32), rp: {name: 'x'},"
               " user: {id: new Uint8Array(4), name: 'n', displayName: 'd'},"
               " pubKeyCredParams: [{type: 'public-key', alg: -7}]}})");
    ASSERT_TRUE(spin_until([&] { return key.awaiting_touch(); })) << outcome_of(window->view(), "closing") << (pin_dialog() != nullptr ? " pin dialog open" : " no dialog");

    gtk_widget_destroy(GTK_WIDGET(window->window()));
    EXPECT_TRUE(spin_until([&] { return !key.awaiting_touch(); })) << "the key was told to stop";
    window.reset();  // joins the worker: returns because the exchange has ended
    EXPECT_EQ(key.credential_count(), 0u);
}

}  // namespace
}  // namespace vesk

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The passkey store of this run, never the user's.
    std::filesystem::path home = std::filesystem::temp_directory_path() / "vesk-passkey-window-XXXXXX";
    std::string templ = home.string();
    if (mkdtemp(templ.data()) == nullptr) return 1;
    setenv("VESKCHAT_DIR", templ.c_str(), 1);
    setenv("VESKCHAT_HOME", "/nonexistent-vesk-home", 1);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    const int status = RUN_ALL_TESTS();
    std::filesystem::remove_all(templ);
    return status;
}
