// The host side of the window's WebAuthn interfaces: injects the credentials
// script into the page, answers its script message handler "veskWebauthn",
// and runs each FIDO2 exchange on a worker thread so the window stays live
// while the key waits for a touch. One exchange at a time; a second request
// while one runs is refused, and closing the window or reloading the page
// cancels the running one.
#pragma once

#include <memory>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/gobject_ref.hpp"
#include "app/passkey_messages.hpp"
#include "app/pin_dialog.hpp"
#include "webauthn/webauthn_client.hpp"

namespace vesk::app {

/// Name of the script message handler the credentials script posts to.
inline constexpr const char* kPasskeyHandler = "veskWebauthn";

class PasskeyChannel {
public:
    /// `window` parents the PIN dialog; `devices` must outlive the channel.
    PasskeyChannel(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* content,
                   webauthn::DeviceSource& devices);
    /// Cancels a running exchange and waits for its worker to end.
    ~PasskeyChannel();
    PasskeyChannel(const PasskeyChannel&) = delete;
    PasskeyChannel& operator=(const PasskeyChannel&) = delete;

    /// Ends the running exchange (it answers NotAllowedError) and closes its PIN dialog.
    void cancel_running();

private:
    struct Exchange {
        webauthn::CancelFlag cancel;
        std::shared_ptr<PinDialog> pin;
    };
    // Lets a reply queued on the main loop find out whether the channel is still there.
    struct Anchor {
        PasskeyChannel* owner;
    };

    static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean deliver(gpointer pending);
    /// Runs the exchange on a worker; false when no worker could be started.
    bool start(PasskeyMessage request, WebKitScriptMessageReply* reply, JSCContext* context);
    void finish();

    GtkWindow* window_;
    GObjectRef<WebKitWebView> view_;
    GObjectRef<WebKitUserContentManager> content_;
    webauthn::DeviceSource& devices_;
    gulong message_handler_ = 0;
    gulong load_handler_ = 0;
    std::shared_ptr<Anchor> anchor_;
    std::unique_ptr<Exchange> running_;  // main thread only; null when idle
    std::thread worker_;
};

}  // namespace vesk::app
