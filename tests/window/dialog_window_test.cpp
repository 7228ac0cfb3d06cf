// The page's confirm and prompt in the real window under Xvfb: the embedded
// page with the real host commands asks through its own in-page dialog, and
// WebKitGTK's stock box (the "script-dialog" signal) never opens. A picture
// of the window with the dialog showing goes to $VESK_SCREENSHOT_DIR (else
// the temporary directory) for a person to look at.
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/main_window.hpp"
#include "bridge/dispatcher.hpp"
#include "core/asset_table.hpp"
#include "window_harness.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::spin_until;

// Counts stock dialogs and answers them at once (cancel), so a regression
// fails the test instead of blocking it.
gboolean on_script_dialog(WebKitWebView* /*view*/, WebKitScriptDialog* dialog, gpointer data) {
    auto* count = static_cast<int*>(data);
    ++*count;
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    }
    return TRUE;
}

// Writes the visible part of the view as a PNG; false when WebKit gives no picture.
bool snapshot(WebKitWebView* view, const fs::path& file) {
    struct Outcome {
        bool done = false;
        cairo_surface_t* surface = nullptr;
    } outcome;
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            out->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            out->done = true;
        },
        &outcome);
    if (!spin_until([&] { return outcome.done; }) || outcome.surface == nullptr) return false;
    const bool written = cairo_surface_write_to_png(outcome.surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(outcome.surface);
    return written;
}

fs::path shot_dir() {
    const char* dir = std::getenv("VESK_SCREENSHOT_DIR");
    fs::path out = dir != nullptr && *dir != '\0' ? fs::path(dir) : fs::temp_directory_path() / "vesk-window-shots";
    fs::create_directories(out);
    return out;
}

class DialogWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A chat-tool home with one identity and no vault tool: the page boots
        // straight into the main view as alice, in unprotected mode.
        char templ[] = "/tmp/vesk-dialog-window-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        home_ = new fs::path(templ);
        fs::create_directories(*home_ / "data" / "identities");
        std::ofstream(*home_ / "veskchat.py") << "import sys\nsys.exit(1)\n";
        std::ofstream(*home_ / "data" / "identities" / "alice.json") << R"({"handle": "alice"})";
        setenv("VESKCHAT_HOME", home_->c_str(), 1);
        setenv("VESKCHAT_DIR", (*home_ / "data").c_str(), 1);
        auto created = app::MainWindow::create(page_assets(), host_dispatcher());
        ASSERT_TRUE(created.ok()) << created.error();
        window_ = created.value().release();
        g_signal_connect(window_->view(), "script-dialog", G_CALLBACK(on_script_dialog), &stock_dialogs_);
        gtk_widget_show_all(GTK_WIDGET(window_->window()));
        ASSERT_TRUE(spin_until([] { return js("return document.documentElement.dataset.route || ''") == R"("main")"; }))
            << js("return document.documentElement.dataset.route || 'no route'");
    }

    static void TearDownTestSuite() {
        if (home_ != nullptr) fs::remove_all(*home_);
    }

    static std::string js(const std::string& body) { return test::run_js(window_->view(), body); }

    // Waits until the in-page dialog shows (true) or not.
    static bool dialog_shown(bool shown) {
        const std::string want = shown ? "true" : "false";
        return spin_until([&] {
            return js("const d = document.getElementById('dialog'); return Boolean(d && !d.hidden)") == want;
        });
    }

    // The id of the element with focus in the page.
    static std::string focused() {
        const std::string id = js("return (document.activeElement && document.activeElement.id) || ''");
        return id.size() >= 2 ? id.substr(1, id.size() - 2) : id;
    }

    // A real key press and release delivered to the web view, as GTK hands the user's keys to it.
    static void press_key(guint keyval) {
        GtkWidget* widget = GTK_WIDGET(window_->view());
        gtk_window_present(window_->window());
        gtk_widget_grab_focus(widget);
        GdkDisplay* display = gtk_widget_get_display(widget);
        GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
        GdkKeymapKey* keys = nullptr;
        gint n_keys = 0;
        gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n_keys);
        for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
            GdkEvent* event = gdk_event_new(type);
            event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
            event->key.send_event = TRUE;
            event->key.time = GDK_CURRENT_TIME;
            event->key.keyval = keyval;
            event->key.hardware_keycode = n_keys > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
            gdk_event_set_device(event, keyboard);
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
        g_free(keys);
    }

    static inline app::MainWindow* window_ = nullptr;
    static inline fs::path* home_ = nullptr;
    static inline int stock_dialogs_ = 0;
};

TEST_F(DialogWindowTest, TheWatchSeesTheStockBoxWhenOneOpens) {
    // The control: a stock confirm is noticed (and answered), so a zero below means none opened.
    const int before = stock_dialogs_;
    EXPECT_EQ(js("return window.confirm('stock?')"), "false");
    EXPECT_EQ(stock_dialogs_, before + 1);
}

TEST_F(DialogWindowTest, NewConversationAsksInThePageNotInAStockBox) {
    const int before = stock_dialogs_;
    js("document.querySelector('#sidebar [data-tab=\"chat\"]').click(); return 0");
    js("document.getElementById('btn-new-chat').click(); return 0");
    ASSERT_TRUE(dialog_shown(true));
    EXPECT_EQ(js("return [document.getElementById('dialog-title').textContent,"
                 " document.getElementById('dialog-text').textContent,"
                 " document.getElementById('dialog-field').value,"
                 " document.activeElement && document.activeElement.id,"
                 " document.getElementById('app').inert]"),
              R"(["New conversation","peer handle:","bob","dialog-field",true])");
    // The look: the app's dark surface, not a light stock box.
    EXPECT_EQ(js("return getComputedStyle(document.querySelector('.dialog-box')).backgroundColor"), R"x("rgb(18, 24, 34)")x");
    const fs::path picture = shot_dir() / "window-dialog-prompt-1280x800.png";
    EXPECT_TRUE(snapshot(window_->view(), picture)) << picture;

    // Tab stays inside the dialog; Enter in the field confirms what it holds.
    // (Keys reach the page asynchronously, so each step waits for its focus.)
    for (const char* next : {"dialog-cancel", "dialog-ok", "dialog-field"}) {
        press_key(GDK_KEY_Tab);
        EXPECT_TRUE(spin_until([&] { return focused() == next; })) << "after Tab: " << focused() << ", not " << next;
    }
    js("document.getElementById('dialog-field').value = '@Carol'; return 0");
    // Enter answers only once the dialog has settled (its first moment ignores keys).
    ASSERT_TRUE(spin_until([] { return js("return document.getElementById('dialog').hasAttribute('data-ready')") == "true"; }));
    press_key(GDK_KEY_Return);
    ASSERT_TRUE(dialog_shown(false));
    EXPECT_TRUE(spin_until([] { return js("return document.getElementById('th-name').textContent") == R"("@carol")"; }))
        << js("return document.getElementById('th-name').textContent");
    EXPECT_EQ(stock_dialogs_, before);
}

TEST_F(DialogWindowTest, EscapeFromTheKeyboardCancelsAConfirm) {
    const int before = stock_dialogs_;
    js("window.__answer = 'none'; import('./widgets/dialog.js').then(m => m.confirmDialog({title: 'Leave group',"
       " text: 'Leave \"crew\"?'}).then(v => { window.__answer = v; })); return 0");
    ASSERT_TRUE(dialog_shown(true));
    EXPECT_EQ(focused(), "dialog-ok");
    press_key(GDK_KEY_Escape);
    ASSERT_TRUE(dialog_shown(false));
    EXPECT_EQ(js("return window.__answer"), "false");
    EXPECT_EQ(stock_dialogs_, before);
}

}  // namespace
}  // namespace vesk

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
