// Answers a WebKit script message that expects a reply, with text.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

namespace vesk::app {

/// Resolves the page's postMessage promise with `text` (main thread only).
void return_text(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text);

}  // namespace vesk::app
