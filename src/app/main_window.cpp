/*
 * Assembles the GTK window, its web view and everything the embedded page talks to, and takes them
 * apart again. create() works in dependency order: web context, view, window, then the script
 * bridge, passkey channel, file picker and window requests, with the first page load last. Signal
 * handlers confine the view to the page origin and refuse further windows. GTK may destroy the
 * window before the MainWindow object goes, so window_ and view_ turn null at that moment and
 * later code tests them. The destructor first frees a worker blocked on a dialog and ends the
 * window's own command queue last.
 */
#include "app/main_window.hpp"

#include <string>

#include "app/gobject_ref.hpp"
#include "app/notifications.hpp"
#include "app/page_origin.hpp"
#include "app/spelling.hpp"
#include "core/app_identity.hpp"

namespace vesk::app {

namespace {

// The view never leaves the page origin and never opens a second window, so
// no outside document can ever sit where the bridge is reachable.
gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer /*unused*/) {
    // Returning TRUE tells WebKit the decision is settled, FALSE leaves it to the default handler.
    // A navigation is settled by its target alone, so an https link clicked in the page goes
    // nowhere, and a missing URI is refused as well.
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            const gchar* uri = webkit_uri_request_get_uri(request);
            if (uri != nullptr && is_page_uri(uri)) webkit_policy_decision_use(decision);
            else webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            return FALSE;  // responses: the default handling
    }
}

GtkWidget* on_create(WebKitWebView* /*view*/, WebKitNavigationAction* /*action*/, gpointer /*unused*/) {
    return nullptr;  // no second window, ever
}

// The scheme and the notification and spelling hooks are set up here, before a view exists,
// because the first load already depends on the scheme.
GObjectRef<WebKitWebContext> make_context(const AssetTable& assets) {
    // Page settings live in local storage; keep them in the user's data folder
    // under our own name rather than WebKit's default.
    GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), identity::kPackageName, nullptr));
    GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), identity::kPackageName, nullptr));
    // The context takes its own reference to the data manager, so the local one may go when this
    // function returns.
    const auto data = GObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
    auto context = GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data.get()));
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_page_scheme(context.get(), assets);
    allow_page_notifications(context.get());
    enable_spell_checking(context.get());
    return context;
}

void apply_settings(WebKitWebView* view, const WindowOptions& options) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_hardware_acceleration_policy(
        settings, options.hardware_acceleration ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
}

void set_icon(GtkWindow* window, const AssetTable& assets) {
    // The icon is raw RGBA: 32 by 32 pixels at 4 bytes each make 4096 bytes, in rows of 128. With
    // any other size, empty included, no icon is set, because the fixed dimensions below would not
    // match the data.
    if (assets.window_icon_rgba.size() != 32u * 32u * 4u) return;
    // The bytes are wrapped, not copied, so the pixels in the asset table must stay alive as long
    // as the icon does.
    const auto bytes = GBytesRef::adopt(g_bytes_new_static(assets.window_icon_rgba.data(), assets.window_icon_rgba.size()));
    const auto icon = GObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4));
    gtk_window_set_icon(window, icon.get());
}

}  // namespace

Result<std::unique_ptr<MainWindow>> MainWindow::create(const AssetTable& assets, const Dispatcher& dispatcher,
                                                       const WindowOptions& options) {
    // Lives on the heap from the start because the destroy handler below keeps the raw address;
    // returning the unique_ptr moves ownership but not the object.
    std::unique_ptr<MainWindow> self(new MainWindow());
    self->context_ = make_context(assets);
    if (!self->context_) return fail("the web view's context could not be created");

    const auto content = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The view takes its own reference to the manager.
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->context_.get(),
                                              "user-content-manager", content.get(), nullptr));
    if (view == nullptr) return fail("the web view could not be created");
    self->view_ = WEBKIT_WEB_VIEW(view);
    apply_settings(self->view_, options);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (window == nullptr) return fail("the window could not be created");
    self->window_ = GTK_WINDOW(window);
    gtk_widget_set_name(window, "main");
    gtk_window_set_title(self->window_, identity::kWindowTitle);
    gtk_window_set_default_size(self->window_, identity::kWindowWidth, identity::kWindowHeight);
    gtk_window_set_resizable(self->window_, TRUE);
    // The client area may grow without limit but never shrink below its opening size.
    gtk_widget_set_size_request(view, identity::kWindowWidth, identity::kWindowHeight);
    set_icon(self->window_, assets);
    // Runs both when the user closes the window and when ~MainWindow destroys it. In the second
    // case passkeys_ has already been reset, hence the test.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* me = static_cast<MainWindow*>(data);
                         // Closing the window ends a passkey exchange still waiting for a key.
                         if (me->passkeys_) me->passkeys_->cancel_running();
                         // And a file dialog still open: its request answers cancelled.
                         if (me->native_picker_) me->native_picker_->abort();
                         // With both pointers null, load_page() does nothing and the destructor
                         // does not destroy the window a second time.
                         me->window_ = nullptr;
                         me->view_ = nullptr;
                     }), self.get());
    gtk_container_add(GTK_CONTAINER(window), view);
    deliver_page_notifications(self->view_, self->window_);

    CommandQueue* commands = options.commands;
    // own_commands_ stays empty when the caller supplies a queue, so the destructor then leaves
    // that queue alone.
    if (commands == nullptr) {
        self->own_commands_ = std::make_unique<CommandQueue>(dispatcher);
        commands = self->own_commands_.get();
    }
    self->bridge_ = std::make_unique<ScriptBridge>(self->view_, webkit_web_view_get_user_content_manager(self->view_),
                                                   *commands);
    webauthn::DeviceSource& keys = options.security_keys != nullptr ? *options.security_keys
                                                                    : webauthn::system_devices();
    self->passkeys_ = std::make_unique<PasskeyChannel>(
        self->window_, self->view_, webkit_web_view_get_user_content_manager(self->view_), keys);
    if (options.file_picker) {
        self->picker_ = options.file_picker;
    } else {
        // Both pointers share one picker. For a picker handed in by the caller native_picker_
        // stays null, so the abort() and let_go() calls are skipped.
        self->native_picker_ = std::make_shared<NativeFilePicker>(self->window_);
        self->picker_ = self->native_picker_;
    }
    set_process_file_picker(self->picker_);
    self->requests_ = std::make_unique<WindowRequests>(
        self->view_, webkit_web_view_get_user_content_manager(self->view_), options.quit);
    // Comes last because the passkey channel's script is injected at document start and would miss
    // a document already loading.
    if (options.load_page) self->load_page();
    return self;
}

void MainWindow::load_page() {
    if (view_ != nullptr) webkit_web_view_load_uri(view_, kEntryUri);
}

void MainWindow::let_go_of_dialogs() {
    if (native_picker_) native_picker_->let_go();
}

MainWindow::~MainWindow() {
    // A worker waiting on a dialog is let go before the queue is asked to end.
    if (native_picker_) native_picker_->abort();
    clear_process_file_picker(picker_.get());
    // These three were given the view, so they go before the window that holds it. Resetting
    // passkeys_ also cancels a running exchange and waits for its worker. The bridge refers to the
    // command queue and so has to go before own_commands_.
    requests_.reset();
    passkeys_.reset();
    bridge_.reset();
    if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
    context_.reset();
    // A queue of its own ends last: queued commands are dropped, one running finishes first.
    own_commands_.reset();
}

}  // namespace vesk::app
