/*
 * Turns GLib's ordered list of locale names into dictionary names and hands them to a WebKit
 * context.
 */
#include "app/spelling.hpp"

#include <algorithm>

namespace vesk::app {

std::vector<std::string> locale_spelling_languages() {
    std::vector<std::string> out;
    // With en_AU.UTF-8 the loop keeps "en_AU", then "en", and drops the codeset forms and the
    // closing "C".
    for (const gchar* const* name = g_get_language_names(); name != nullptr && *name != nullptr; ++name) {
        const std::string lang(*name);
        // "en_AU.UTF-8" and "de_DE@euro" repeat a plain name GLib lists too.
        if (lang.empty() || lang == "C" || lang == "POSIX" || lang.find_first_of(".@") != std::string::npos) continue;
        if (std::find(out.begin(), out.end(), lang) == out.end()) out.push_back(lang);
    }
    if (out.empty()) out.emplace_back("en_US");  // the C locale's messages are English
    return out;
}

void enable_spell_checking(WebKitWebContext* context) {
    const std::vector<std::string> langs = locale_spelling_languages();
    // These pointers borrow from langs, which must stay unchanged until WebKit has been called;
    // the null ends the list.
    std::vector<const gchar*> names;
    names.reserve(langs.size() + 1);
    for (const std::string& lang : langs) names.push_back(lang.c_str());
    names.push_back(nullptr);
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    webkit_web_context_set_spell_checking_languages(context, names.data());
}

}  // namespace vesk::app
