/*
 * Wraps the text as a JavaScript string in the caller's context, and drops its own reference after
 * replying.
 */
#include "app/script_reply.hpp"

#include "app/gobject_ref.hpp"

namespace vesk::app {

void return_text(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
    const auto value = GObjectRef<JSCValue>::adopt(jsc_value_new_string(context, text.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
}

}  // namespace vesk::app
