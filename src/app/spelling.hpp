// WebKit's spell checker for the page's prose fields (the page marks which
// fields those are with the spellcheck attribute).
#pragma once

#include <string>
#include <vector>

#include <webkit2/webkit2.h>

namespace vesk::app {

/// The dictionary names of the user's locale, most wanted first ("en_AU",
/// "en"), from GLib's language list; en_US when the locale names no language.
std::vector<std::string> locale_spelling_languages();

/// Turns spell-checking on for `context` with the locale's languages. A
/// language without an installed dictionary is dropped by WebKit itself.
void enable_spell_checking(WebKitWebContext* context);

}  // namespace vesk::app
