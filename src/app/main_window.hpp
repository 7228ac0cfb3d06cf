// The one window: a GTK window whose whole client area is the web view
// showing the embedded page.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/file_picker.hpp"
#include "app/gobject_ref.hpp"
#include "app/passkey_channel.hpp"
#include "app/script_bridge.hpp"
#include "app/window_requests.hpp"
#include "core/asset_table.hpp"
#include "core/result.hpp"

namespace vesk::app {

struct WindowOptions {
    // Compositing off uses about a quarter less memory and the page draws no
    // 3-D content; kept as an option so the benchmark can compare both.
    bool hardware_acceleration = false;
    // Where passkeys come from: the machine's security keys unless a test
    // build hands in its own (which must outlive the window).
    webauthn::DeviceSource* security_keys = nullptr;
    // False: the entry document is not loaded until load_page(), so a caller
    // (the benchmark) can add its own document-start scripts to the first load.
    bool load_page = true;
    // The queue the page's commands run on, owned by the caller and outliving
    // the window (the application keeps it to end the session after the
    // window has gone). Without one the window runs a queue of its own.
    CommandQueue* commands = nullptr;
    // Where files are chosen: the desktop's dialogs unless a test build hands
    // in its own. The window installs it for the command bodies while it lives.
    std::shared_ptr<FilePicker> file_picker;
    // Runs when the page asks the application to end (the drawer's "Quit").
    std::function<void()> quit;
};

class MainWindow {
public:
    /// Builds the window, the web view, the page origin and the bridge, and
    /// starts loading the entry document. `assets` and `dispatcher` must
    /// outlive the window. GTK must be initialised.
    static Result<std::unique_ptr<MainWindow>> create(const AssetTable& assets, const Dispatcher& dispatcher,
                                                      const WindowOptions& options = {});
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    [[nodiscard]] GtkWindow* window() const { return window_; }
    [[nodiscard]] WebKitWebView* view() const { return view_; }
    /// The page's setting: closing the window hides it and the app keeps receiving.
    [[nodiscard]] bool keeps_receiving_when_closed() const { return requests_ && requests_->keep_receiving(); }
    /// Starts loading the entry document (create() does it unless told not to).
    void load_page();
    /// A command waiting on a file dialog answers cancelled, without touching
    /// GTK (for when the display has gone).
    void let_go_of_dialogs();

private:
    MainWindow() = default;

    GtkWindow* window_ = nullptr;          // owned by GTK once shown; destroyed in ~MainWindow
    WebKitWebView* view_ = nullptr;        // child of window_
    GObjectRef<WebKitWebContext> context_;
    std::unique_ptr<CommandQueue> own_commands_;  // only when the caller gave none
    std::unique_ptr<ScriptBridge> bridge_;
    std::unique_ptr<PasskeyChannel> passkeys_;
    std::shared_ptr<FilePicker> picker_;                // the one installed for the process
    std::shared_ptr<NativeFilePicker> native_picker_;   // the same, when it is the desktop's
    std::unique_ptr<WindowRequests> requests_;
};

}  // namespace vesk::app
