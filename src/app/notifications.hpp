// Desktop notifications for the page: the web view's Notification interface,
// granted to the page origin only, delivered by the host to the desktop's
// notification service (org.freedesktop.Notifications on the session bus).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vesk::app {

/// Grants the notification permission to the page origin and to nothing
/// else, before any page asks (the page never has to prompt).
void allow_page_notifications(WebKitWebContext* context);

/// Shows the view's notifications on the desktop, one per tag; activating one
/// raises `window` and runs the page's click handler.
void deliver_page_notifications(WebKitWebView* view, GtkWindow* window);

}  // namespace vesk::app
