#include "app/notifications.hpp"

#include <map>

#include "app/gobject_ref.hpp"
#include "app/page_origin.hpp"
#include "app/webkit_refs.hpp"
#include "core/app_identity.hpp"

namespace vesk::app {

namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// The page's notifications on the desktop's notification service. WebKit's
// own delivery gives the service 20 ms to answer its first question and then
// stays silent for the life of the process, which a busy desktop can miss;
// here every call is asynchronous and a slow service only delays.
struct Delivery {
    GtkWindow* window = nullptr;               // owned by GTK
    GDBusConnection* bus = nullptr;            // one reference, or null without a session bus
    std::map<guint32, GObjectRef<WebKitNotification>> shown;  // service id -> notification
    std::map<WebKitNotification*, guint32> ids;
};

Delivery& delivery() {
    static Delivery d;
    return d;
}

void forget(guint32 id) {
    Delivery& d = delivery();
    auto it = d.shown.find(id);
    if (it == d.shown.end()) return;
    d.ids.erase(it->second.get());
    d.shown.erase(it);
}

void on_signal(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/, const gchar* /*iface*/,
               const gchar* signal, GVariant* params, gpointer /*unused*/) {
    Delivery& d = delivery();
    if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const gchar* action = nullptr;
        g_variant_get(params, "(u&s)", &id, &action);
        auto it = d.shown.find(id);
        if (it == d.shown.end() || g_strcmp0(action, "default") != 0) return;
        if (d.window != nullptr) gtk_window_present(d.window);
        webkit_notification_clicked(it->second.get());  // the page's click handler opens what it was about
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
        guint32 id = 0;
        guint32 reason = 0;
        g_variant_get(params, "(uu)", &id, &reason);
        forget(id);
    }
}

GDBusConnection* session_bus() {
    Delivery& d = delivery();
    if (d.bus != nullptr) return d.bus;
    d.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (d.bus == nullptr) return nullptr;
    g_dbus_connection_signal_subscribe(d.bus, kBusName, kBusName, nullptr, kPath, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_signal, nullptr, nullptr);
    return d.bus;
}

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
    auto notification = GObjectRef<WebKitNotification>::adopt(static_cast<WebKitNotification*>(data));
    const auto reply = GVariantRef::adopt(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
    if (!reply) return;
    guint32 id = 0;
    g_variant_get(reply.get(), "(u)", &id);
    Delivery& d = delivery();
    forget(id);  // a replaced notification keeps its id
    d.ids[notification.get()] = id;
    d.shown[id] = std::move(notification);
}

void on_page_closed(WebKitNotification* notification, gpointer /*unused*/) {
    Delivery& d = delivery();
    auto it = d.ids.find(notification);
    if (it == d.ids.end() || d.bus == nullptr) return;
    g_dbus_connection_call(d.bus, kBusName, kPath, kBusName, "CloseNotification", g_variant_new("(u)", it->second),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

gboolean on_show(WebKitWebView* /*view*/, WebKitNotification* notification, gpointer /*unused*/) {
    GDBusConnection* bus = session_bus();
    if (bus == nullptr) return TRUE;  // no desktop to tell
    // One notification per tag: a newer one takes the older one's place.
    guint32 replaces = 0;
    const gchar* tag = webkit_notification_get_tag(notification);
    for (const auto& [id, shown] : delivery().shown) {
        const gchar* other = webkit_notification_get_tag(shown.get());
        if (tag != nullptr && *tag != '\0' && g_strcmp0(tag, other) == 0) replaces = id;
    }
    g_signal_connect(notification, "closed", G_CALLBACK(on_page_closed), nullptr);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(identity::kIdentifier));
    g_dbus_connection_call(
        bus, kBusName, kPath, kBusName, "Notify",
        g_variant_new("(susssasa{sv}i)", identity::kProductName, replaces, identity::kIdentifier,
                      webkit_notification_get_title(notification), webkit_notification_get_body(notification),
                      &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notified, g_object_ref(notification));
    return TRUE;
}

void on_initialize_permissions(WebKitWebContext* context, gpointer /*unused*/) {
    const auto page = SecurityOriginRef::adopt(webkit_security_origin_new_for_uri(kEntryUri));
    GList* allowed = g_list_append(nullptr, page.get());
    webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
    g_list_free(allowed);
}

gboolean on_permission_request(WebKitWebView* /*view*/, WebKitPermissionRequest* request, gpointer /*unused*/) {
    // The page origin holds the permission already; nobody is ever asked.
    if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
    webkit_permission_request_deny(request);
    return TRUE;
}

}  // namespace

void allow_page_notifications(WebKitWebContext* context) {
    g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(on_initialize_permissions), nullptr);
}

void deliver_page_notifications(WebKitWebView* view, GtkWindow* window) {
    delivery().window = window;
    g_signal_connect(view, "show-notification", G_CALLBACK(on_show), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* /*w*/, gpointer /*unused*/) {
                         delivery().window = nullptr;
                     }), nullptr);
}

}  // namespace vesk::app
