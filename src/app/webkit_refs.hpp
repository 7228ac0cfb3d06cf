// GRef traits for WebKit's own reference-counted boxed types.
#pragma once

#include <webkit2/webkit2.h>

#include "app/gobject_ref.hpp"

namespace vesk::app {

// Lets GRef hold a reply by WebKit's own count, so it can be kept past the signal handler and
// answered later.
struct ScriptReplyTraits {
    static void ref(WebKitScriptMessageReply* reply) { webkit_script_message_reply_ref(reply); }
    static void unref(WebKitScriptMessageReply* reply) { webkit_script_message_reply_unref(reply); }
};
using ScriptReplyRef = GRef<WebKitScriptMessageReply, ScriptReplyTraits>;

// A user script is a boxed type, not a GObject, so g_object_ref and g_object_unref must not be
// used on it.
struct UserScriptTraits {
    static void ref(WebKitUserScript* script) { webkit_user_script_ref(script); }
    static void unref(WebKitUserScript* script) { webkit_user_script_unref(script); }
};
using UserScriptRef = GRef<WebKitUserScript, UserScriptTraits>;

// The same pairing for security origins: each reference taken needs one unref.
struct SecurityOriginTraits {
    static void ref(WebKitSecurityOrigin* origin) { webkit_security_origin_ref(origin); }
    static void unref(WebKitSecurityOrigin* origin) { webkit_security_origin_unref(origin); }
};
using SecurityOriginRef = GRef<WebKitSecurityOrigin, SecurityOriginTraits>;

}  // namespace vesk::app
