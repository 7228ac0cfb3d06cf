// Connects the page's window.veskHost to a command queue: requests arrive
// through WebKit's script message handler "vesk", run on the queue's worker
// thread, and their replies are returned on the GTK main thread. The queue
// belongs to the caller and outlives the bridge: the application ends it.
#pragma once

#include <memory>

#include <webkit2/webkit2.h>

#include "app/gobject_ref.hpp"
#include "bridge/command_queue.hpp"

namespace vesk::app {

class ScriptBridge {
public:
    ScriptBridge(WebKitWebView* view, WebKitUserContentManager* content, CommandQueue& queue);
    ~ScriptBridge();
    ScriptBridge(const ScriptBridge&) = delete;
    ScriptBridge& operator=(const ScriptBridge&) = delete;

private:
    static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self);

    WebKitWebView* view_;
    GObjectRef<WebKitUserContentManager> content_;
    gulong handler_ = 0;
    CommandQueue& queue_;
};

}  // namespace vesk::app
