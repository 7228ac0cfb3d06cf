// File dialogs in the real window under Xvfb, with the embedded page and the
// real host commands. First a test build of the window whose picker is the
// test's own (the same small interface the command bodies take, answered
// here as a person would): the export and Choose… buttons ask for the
// dialogs they should, and what is written goes where the answer said.
// Then the window's own GtkFileChooserNative dialogs (GTK's in-process ones,
// with no portal): they appear from the same buttons with the proposed name
// or the image filter, a cancel writes and fills nothing, and a window that
// goes while a dialog is open lets the waiting command finish.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/main_window.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/file_picker.hpp"
#include "core/asset_table.hpp"
#include "window_harness.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::spin_until;

// The test's answers to the dialogs. Asked on the command worker, read by the
// test on the main thread.
class AnsweringPicker final : public FilePicker {
public:
    struct Ask {
        bool save;
        PickKind kind;
        std::string suggested;
    };
    Picked open(PickKind kind) override { return take({false, kind, ""}); }
    Picked save(const std::string& suggested_name) override { return take({true, PickKind::any, suggested_name}); }

    void answer_next(std::optional<std::string> path) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(path));
    }
    std::vector<Ask> asks() {
        std::lock_guard lock(mutex_);
        return asks_;
    }

private:
    Picked take(Ask ask) {
        std::lock_guard lock(mutex_);
        asks_.push_back(std::move(ask));
        if (answers_.empty()) return std::optional<std::string>();
        auto next = answers_.front();
        answers_.pop_front();
        return next;
    }
    std::mutex mutex_;
    std::deque<std::optional<std::string>> answers_;
    std::vector<Ask> asks_;
};

// A chat-tool home with alice and her conversation with bob; the page boots
// into the main view as alice (no vault tool: unprotected mode).
fs::path make_home() {
    char templ[] = "/tmp/vesk-picker-window-XXXXXX";
    if (mkdtemp(templ) == nullptr) return {};
    const fs::path home(templ);
    fs::create_directories(home / "data" / "identities");
    fs::create_directories(home / "data" / "history" / "alice");
    std::ofstream(home / "veskchat.py") << "import sys\nsys.exit(1)\n";
    std::ofstream(home / "data" / "identities" / "alice.json") << R"({"handle": "alice"})";
    std::ofstream(home / "data" / "history" / "alice" / "bob.json")
        << R"({"peer": "bob", "convo_id": "cv_bob", "msgs": [)"
        << R"({"ts": 1798974000000, "type": "msg", "dir": "in", "ctr": 1, "text": "hello from bob"},)"
        << R"({"ts": 1798974060000, "type": "payment", "dir": "in", "ctr": 2, "cents": 250, "verified": true,)"
        << R"( "memo": "lunch", "receipt_id": "rc_1", "text": "⚡ bob sent you 999.00 B-VESKS · settle id rc_1"}]})";
    setenv("VESKCHAT_HOME", home.c_str(), 1);
    setenv("VESKCHAT_DIR", (home / "data").c_str(), 1);
    return home;
}

class WindowWithPicker {
public:
    explicit WindowWithPicker(std::shared_ptr<FilePicker> picker) {
        app::WindowOptions options;
        options.file_picker = std::move(picker);
        auto created = app::MainWindow::create(page_assets(), host_dispatcher(), options);
        if (!created.ok()) {
            ADD_FAILURE() << created.error();
            return;
        }
        window = std::move(created).value();
        gtk_widget_show_all(GTK_WIDGET(window->window()));
    }
    std::string js(const std::string& body) const { return test::run_js(window->view(), body); }
    bool booted() const {
        return spin_until([&] { return js("return document.documentElement.dataset.route || ''") == R"("main")"; });
    }
    // Opens the chat tab and bob's conversation, and waits for its messages.
    bool open_bob() const {
        js("document.querySelector('.nav-item[data-tab=\"chat\"]').click(); return 1");
        if (!spin_until([&] { return js("return Boolean(document.querySelector('#convo-list button[data-peer=\"bob\"]'))") == "true"; })) {
            return false;
        }
        js("document.querySelector('#convo-list button[data-peer=\"bob\"]').click(); return 1");
        return spin_until([&] { return js("return document.querySelectorAll('#chat-msgs > li.msg').length") == "2"; });
    }
    std::string toast() const { return js("return document.getElementById('toast').textContent"); }

    std::unique_ptr<app::MainWindow> window;
};

class PickerWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home_ = new fs::path(make_home());
        picker_ = std::make_shared<AnsweringPicker>();
        win_ = new WindowWithPicker(picker_);
        ASSERT_TRUE(win_->booted()) << win_->js("return document.documentElement.dataset.route || 'no route'");
        ASSERT_TRUE(win_->open_bob());
    }
    static void TearDownTestSuite() {
        delete win_;
        picker_.reset();
        if (home_ != nullptr) fs::remove_all(*home_);
        delete home_;
    }
    static inline fs::path* home_ = nullptr;
    static inline std::shared_ptr<AnsweringPicker> picker_;
    static inline WindowWithPicker* win_ = nullptr;
};

TEST_F(PickerWindowTest, ExportButtonAsksTheSaveDialogAndWritesWhereItAnswered) {
    const fs::path target = *home_ / "chosen" / "bob.txt";
    fs::create_directories(target.parent_path());
    picker_->answer_next(target.string());
    const auto before = picker_->asks().size();
    win_->js("document.getElementById('toast').textContent = ''; document.getElementById('btn-th-export').click();"
             "document.querySelector('#th-export-menu [data-format=\"text\"]').click(); return 1");
    ASSERT_TRUE(spin_until([&] { return win_->toast() == R"("saved bob.txt")"; })) << win_->toast();
    const auto asks = picker_->asks();
    ASSERT_EQ(asks.size(), before + 1);
    EXPECT_TRUE(asks.back().save);
    EXPECT_TRUE(std::regex_match(asks.back().suggested, std::regex(R"(bob-\d{4}-\d{2}-\d{2}\.txt)"))) << asks.back().suggested;
    std::ifstream in(target);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("@bob: hello from bob"), std::string::npos) << text;
    EXPECT_NE(text.find("@bob: ⚡ bob sent you 2.50 Vesks — lunch (confirmed by the ledger · receipt rc_1)"), std::string::npos) << text;

    // Cancelled: nothing written, nothing said.
    win_->js("document.getElementById('toast').textContent = ''; document.getElementById('btn-th-export').click();"
             "document.querySelector('#th-export-menu [data-format=\"json\"]').click(); return 1");
    ASSERT_TRUE(spin_until([&] { return picker_->asks().size() == before + 2; }));
    EXPECT_TRUE(picker_->asks().back().suggested.ends_with(".json"));
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
    EXPECT_EQ(win_->toast(), R"("")");
}

TEST_F(PickerWindowTest, ChooseButtonsAskTheOpenDialogAndFillTheirField) {
    const auto before = picker_->asks().size();
    picker_->answer_next(std::string("/home/alice/Pictures/cat.png"));
    win_->js("document.getElementById('btn-attach').click();"
             "document.querySelector('#cmp-attach-menu [data-row=\"image\"]').click();"
             "document.getElementById('btn-file-choose').click(); return 1");
    ASSERT_TRUE(spin_until([&] { return win_->js("return document.getElementById('file-path').value") == R"("/home/alice/Pictures/cat.png")"; }));
    auto asks = picker_->asks();
    ASSERT_EQ(asks.size(), before + 1);
    EXPECT_FALSE(asks.back().save);
    EXPECT_EQ(asks.back().kind, PickKind::image);

    picker_->answer_next(std::string("/home/alice/secret.txt"));
    win_->js("document.getElementById('btn-attach').click();"
             "document.querySelector('#cmp-attach-menu [data-row=\"locked\"]').click();"
             "document.getElementById('btn-lk-choose').click(); return 1");
    ASSERT_TRUE(spin_until([&] { return win_->js("return document.getElementById('lk-path').value") == R"("/home/alice/secret.txt")"; }));
    EXPECT_EQ(picker_->asks().back().kind, PickKind::any);
}

// GTK's own dialog for the native chooser (no portal): the visible toplevel file chooser, or null.
GtkWidget* open_chooser() {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* it = toplevels; it != nullptr; it = it->next) {
        auto* widget = GTK_WIDGET(it->data);
        if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_visible(widget)) found = widget;
    }
    g_list_free(toplevels);
    return found;
}

class NativeDialogWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home_ = new fs::path(make_home());
        win_ = new WindowWithPicker(nullptr);  // the window's own dialogs
        ASSERT_TRUE(win_->booted());
        ASSERT_TRUE(win_->open_bob());
    }
    static void TearDownTestSuite() {
        delete win_;
        if (home_ != nullptr) fs::remove_all(*home_);
        delete home_;
    }
    static inline fs::path* home_ = nullptr;
    static inline WindowWithPicker* win_ = nullptr;
};

TEST_F(NativeDialogWindowTest, SaveDialogProposesTheNameAndCancelWritesNothing) {
    win_->js("window.__done = null; document.getElementById('btn-th-export').click();"
             "document.querySelector('#th-export-menu [data-format=\"text\"]').click(); return 1");
    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(spin_until([&] { return (dialog = open_chooser()) != nullptr; })) << "no save dialog appeared";
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
    gchar* name = gtk_file_chooser_get_current_name(chooser);
    EXPECT_TRUE(std::regex_match(std::string(name), std::regex(R"(bob-\d{4}-\d{2}-\d{2}\.txt)"))) << name;
    g_free(name);
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), win_->window->window());
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(spin_until([] { return open_chooser() == nullptr; }));
    // The command answered cancelled: the bridge is free for the next call, and nothing was said.
    EXPECT_EQ(win_->js("return (await window.veskHost.invoke('list_identities')).length"), "1");
    EXPECT_EQ(win_->toast().find("saved"), std::string::npos);
}

TEST_F(NativeDialogWindowTest, OpenDialogIsFilteredToImagesAndCancelLeavesTheField) {
    win_->js("document.getElementById('btn-attach').click();"
             "document.querySelector('#cmp-attach-menu [data-row=\"image\"]').click();"
             "document.getElementById('file-path').value = '/typed.png';"
             "document.getElementById('btn-file-choose').click(); return 1");
    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(spin_until([&] { return (dialog = open_chooser()) != nullptr; })) << "no open dialog appeared";
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
    GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
    ASSERT_NE(filter, nullptr);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "Images");
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(spin_until([] { return open_chooser() == nullptr; }));
    EXPECT_EQ(win_->js("return (await window.veskHost.invoke('list_identities')).length"), "1");
    EXPECT_EQ(win_->js("return document.getElementById('file-path').value"), R"("/typed.png")");
}

TEST_F(NativeDialogWindowTest, AWindowGoingWhileADialogIsOpenLetsTheCommandEnd) {
    // Its own window: the queue is the window's, and ending it waits for the
    // command in flight, which waits on the dialog until the window lets it go.
    WindowWithPicker other(nullptr);
    ASSERT_TRUE(other.booted());
    other.js("window.veskHost.invoke('pick_file', {kind: 'any'}); return 1");
    ASSERT_TRUE(spin_until([] { return open_chooser() != nullptr; }));
    other.window.reset();  // returns only once the queue's worker has finished
    EXPECT_EQ(open_chooser(), nullptr);
    // A window takes away only the picker it installed (the last one made), so
    // the process has none now. This is the suite's last test for that reason.
    EXPECT_EQ(process_file_picker()->save("x").error(), "file dialogs open only in the Vesk Wallet window");
}

}  // namespace
}  // namespace vesk

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // GTK's own dialogs, never a portal's (there is none under the test's display).
    unsetenv("GTK_USE_PORTAL");
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
