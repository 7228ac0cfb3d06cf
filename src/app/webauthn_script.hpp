// The window's credentials script (src/app/js/credentials.js), embedded at build time.
#pragma once

#include <string_view>

namespace vesk::app {

/// Defines PublicKeyCredential and navigator.credentials where the web view lacks them.
std::string_view credentials_script();

}  // namespace vesk::app
