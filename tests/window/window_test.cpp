// The real window under Xvfb: size rules, content policy and the bridge.
// The window shows a fixture page whose policy was computed from a copy of
// the document without its second inline script, as if that script had been
// added after the build; the bridge is wired to a small test command table.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/main_window.hpp"
#include "bridge/dispatcher.hpp"
#include "core/app_identity.hpp"
#include "core/json_text.hpp"
#include "window_harness.hpp"

namespace vesk {
namespace {

// Opens one window for the whole suite and lets each test question it through js(), which sends
// script into the page and brings the result back as JSON text to compare. Setup has to finish
// first: it builds the dispatcher, then the window, installs a recorder of policy refusals,
// reloads, and waits for the page to settle. The small commands here are what the page reaches
// through window.veskHost.invoke. Page and window state carries over between tests, so a test that
// changes either affects those that follow.
CmdResult echo_body(const Args& args) { return Json(args.any("value")); }
CmdResult refuse_body(const Args& args) { return fail("refused: " + args.text("why")); }
// Blocks the thread that runs it for the requested time, so another call can be queued behind it.
// The reply is the requested number, not a measured time.
CmdResult slow_body(const Args& args) {
    std::this_thread::sleep_for(std::chrono::milliseconds(args.integer("ms")));
    return Json(args.integer("ms"));
}

const std::vector<CommandSpec>& test_commands() {
    // Built on the first call and kept until exit, so the returned reference stays valid. The
    // declared types matter: slow_body checks nothing itself, so a value like 2.5 must be refused
    // before it runs.
    static const std::vector<CommandSpec> commands = {
        {"echo", {{"value", ArgType::AnyJson}}, echo_body},
        {"refuse", {{"why", ArgType::Text}}, refuse_body},
        {"slow", {{"ms", ArgType::Integer}}, slow_body},
    };
    return commands;
}

using test::spin_until;

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Made before the window, which receives it by reference, and kept for the rest of the
        // process.
        dispatcher_ = new Dispatcher(test_commands());
        auto created = app::MainWindow::create(page_assets(), *dispatcher_);
        ASSERT_TRUE(created.ok()) << created.error();
        // Takes ownership out of the result, which would otherwise destroy the window when setup
        // returns.
        window_ = created.value().release();
        // Record policy refusals from the first moment of the document.
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(window_->view());
        // Injection at document start puts the listener in place before the page's own markup is
        // parsed. Every load starts with an empty list.
        WebKitUserScript* recorder = webkit_user_script_new(
            "window.policyViolations = [];"
            "document.addEventListener('securitypolicyviolation', e => window.policyViolations.push("
            "{directive: e.effectiveDirective, blocked: String(e.blockedURI)}));",
            WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, recorder);
        // The content manager holds its own reference, so this one can be dropped.
        webkit_user_script_unref(recorder);
        // An added user script only reaches documents loaded afterwards, hence the reload.
        webkit_web_view_reload(window_->view());
        gtk_widget_show_all(GTK_WIDGET(window_->window()));
        ASSERT_TRUE(spin_until([] { return !webkit_web_view_is_loading(window_->view()); }));
        // Give images and the module script a moment to settle.
        ASSERT_TRUE(spin_until([] { return js("return document.readyState === 'complete' && window.moduleRan === true") == "true"; }));
    }

    // Runs `body` as an async function in the page; returns JSON.stringify of its value.
    static std::string js(const std::string& body) { return test::run_js(window_->view(), body); }

    // Static because GoogleTest builds a new fixture object for each test, while the window must
    // outlast them all.
    static inline Dispatcher* dispatcher_ = nullptr;
    static inline app::MainWindow* window_ = nullptr;
};

TEST_F(WindowTest, OpensAtItsSizeAndNeverShrinksBelowIt) {
    int w = 0, h = 0;
    gtk_window_get_size(window_->window(), &w, &h);
    EXPECT_EQ(w, identity::kWindowWidth);
    EXPECT_EQ(h, identity::kWindowHeight);
    EXPECT_STREQ(gtk_window_get_title(window_->window()), identity::kWindowTitle);
    EXPECT_TRUE(gtk_window_get_resizable(window_->window()));
    EXPECT_NE(gtk_window_get_icon(window_->window()), nullptr);

    gtk_window_resize(window_->window(), 800, 500);
    // The condition is never true, so this simply runs the main loop for one second while the
    // resize request takes effect; the false result is expected.
    spin_until([] { return false; }, std::chrono::seconds(1));
    gtk_window_get_size(window_->window(), &w, &h);
    EXPECT_GE(w, identity::kWindowWidth);
    EXPECT_GE(h, identity::kWindowHeight);

    gtk_window_resize(window_->window(), 1500, 950);  // no upper limit
    spin_until([] { return false; }, std::chrono::seconds(1));
    gtk_window_get_size(window_->window(), &w, &h);
    EXPECT_EQ(w, 1500);
    EXPECT_EQ(h, 950);
    // Matches only if the web view fills the whole window.
    EXPECT_EQ(js("return [innerWidth, innerHeight]"), "[1500,950]");
    // Puts the shared window back to its normal size for later tests.
    gtk_window_resize(window_->window(), identity::kWindowWidth, identity::kWindowHeight);
}

TEST_F(WindowTest, PolicyAdmitsOnlyTheHashedInlineScript) {
    EXPECT_EQ(js("return window.hashedInlineRan === true"), "true");
    EXPECT_EQ(js("return window.unhashedInlineRan === undefined"), "true");
    // Engines differ in which of the two directive names they report for an inline script, so
    // either counts.
    EXPECT_EQ(js("return window.policyViolations.some(v => v.directive === 'script-src-elem' || v.directive === 'script-src')"),
              "true");
}

TEST_F(WindowTest, PolicyRefusesInlineStylesButNotStylesSetFromScript) {
    // Black is the default colour, showing that the style attribute had no effect. The x delimiter
    // is needed because the expected text itself contains a parenthesis followed by a quote, which
    // would end a plain raw string.
    EXPECT_EQ(js("return getComputedStyle(document.getElementById('styled')).color"), R"x("rgb(0, 0, 0)")x");
    EXPECT_EQ(js("return window.policyViolations.some(v => v.directive === 'style-src-attr' || v.directive === 'style-src')"),
              "true");
    EXPECT_EQ(js("const p = document.getElementById('styled'); p.style.color = 'rgb(0, 128, 0)';"
                 "return getComputedStyle(p).color"),
              R"x("rgb(0, 128, 0)")x");
    // If the added sheet were accepted, its !important blue would win. Clearing the green left by
    // the previous step lets the default black show instead.
    EXPECT_EQ(js("const s = document.createElement('style'); s.textContent = '#styled { color: rgb(0, 0, 255) !important; }';"
                 "document.head.appendChild(s); await new Promise(r => setTimeout(r, 50));"
                 "const p = document.getElementById('styled'); p.style.color = '';"
                 "return getComputedStyle(p).color"),
              R"x("rgb(0, 0, 0)")x");
}

TEST_F(WindowTest, DataImagesShowAndRemoteImagesAreRefused) {
    // An image that failed to load can also be complete, so the width of 3 is what proves it was
    // decoded.
    EXPECT_EQ(js("const i = document.getElementById('data-img'); return [i.complete, i.naturalWidth]"), "[true,3]");
    // The recorded violation separates a policy refusal from a mere connection failure.
    EXPECT_EQ(js("return window.policyViolations.some(v => v.directive === 'img-src' && v.blocked.startsWith('http://127.0.0.1:9'))"),
              "true");
}

TEST_F(WindowTest, BridgeResolvesValuesAndRejectsWithPlainStrings) {
    // Keys go out as b, a and are expected back as a, b, so the reply reflects the host's own JSON
    // form.
    EXPECT_EQ(js("return await window.veskHost.invoke('echo', {value: {b: [1, 'two'], a: null}})"),
              R"({"a":null,"b":[1,"two"]})");
    // The typeof check pins the rejection to a bare string; an Error object would give "object".
    EXPECT_EQ(js("try { await window.veskHost.invoke('refuse', {why: 'no'}); return 'resolved'; }"
                 " catch (e) { return [typeof e, e]; }"),
              R"(["string","refused: no"])");
    EXPECT_EQ(js("try { await window.veskHost.invoke('no_such_command'); return 'resolved'; } catch (e) { return e; }"),
              R"("unknown command: no_such_command")");
    EXPECT_EQ(js("try { await window.veskHost.invoke('slow', {ms: 2.5}); return 'resolved'; } catch (e) { return e; }"),
              R"("slow: argument 'ms' must be an integer")");
}

// Were the calls run side by side, the echo would finish first. 600 ms allows about 30 ticks of 20
// ms, so asking for more than 5 leaves room for a loaded machine.
TEST_F(WindowTest, CallsCompleteInOrderWhileThePageStaysResponsive) {
    // A slow call first, a fast one right behind it: replies keep arrival order,
    // and the page's own timers keep running while the host works.
    EXPECT_EQ(js("const order = []; let ticks = 0; const t = setInterval(() => ticks++, 20);"
                 "const a = window.veskHost.invoke('slow', {ms: 600}).then(() => order.push('slow'));"
                 "const b = window.veskHost.invoke('echo', {value: 1}).then(() => order.push('fast'));"
                 "await Promise.all([a, b]); clearInterval(t); return [order, ticks > 5];"),
              R"([["slow","fast"],true])");
}

TEST_F(WindowTest, ViewNeverLeavesThePageOrigin) {
    EXPECT_EQ(js("return window.open('http://127.0.0.1:9/') === null"), "true");
    js("location.href = 'http://127.0.0.1:9/elsewhere'; return 0");
    // Navigation starts asynchronously, so give it a second to happen before checking the address.
    spin_until([] { return false; }, std::chrono::seconds(1));
    EXPECT_STREQ(webkit_web_view_get_uri(window_->view()), "vesk://app/index.html");
    // Shows that the page still answers and has kept its bridge after the refused navigation.
    EXPECT_EQ(js("return typeof window.veskHost.invoke"), R"("function")");
}

}  // namespace
}  // namespace vesk

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Unlike gtk_init, this returns false when no display can be opened, so the run can end with a
    // readable message.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
