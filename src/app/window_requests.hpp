// What the page asks of the window itself, over the script message handler
// "veskWindow" (never a host command: none of it exists without a window).
// Each message is one JSON object text; the reply is {"ok":true} or
// {"ok":false,"error":text}. Members, each optional:
//   zoom            the web view's zoom level, held to 0.5 .. 2.0
//   keep_receiving  closing the window hides it instead of ending the app
//   start_at_login  with keep_receiving, the XDG autostart entry is there;
//                   without either it is removed
//   quit            true: the application ends in order
#pragma once

#include <functional>

#include <webkit2/webkit2.h>

#include "app/gobject_ref.hpp"

namespace vesk::app {

/// Name of the script message handler the page posts window requests to.
inline constexpr const char* kWindowHandler = "veskWindow";
inline constexpr double kMinZoom = 0.5;
inline constexpr double kMaxZoom = 2.0;

class WindowRequests {
public:
    /// `quit` runs on the main thread when the page asks the app to end.
    WindowRequests(WebKitWebView* view, WebKitUserContentManager* content, std::function<void()> quit);
    ~WindowRequests();
    WindowRequests(const WindowRequests&) = delete;
    WindowRequests& operator=(const WindowRequests&) = delete;

    /// Whether closing the window should hide it (the page's setting).
    [[nodiscard]] bool keep_receiving() const { return keep_receiving_; }

private:
    static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self);

    WebKitWebView* view_;
    GObjectRef<WebKitUserContentManager> content_;
    gulong handler_ = 0;
    std::function<void()> quit_;
    bool keep_receiving_ = false;
};

}  // namespace vesk::app
