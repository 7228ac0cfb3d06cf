// The page-side bridge glue (src/bridge/js/), embedded at build time.
#pragma once

#include <string_view>

namespace vesk {

/// Installs window.veskHost over WebKit's script message handler "vesk".
std::string_view bridge_script_webkit();

/// Installs window.veskHost over the development server's loopback endpoint.
std::string_view bridge_script_http();

}  // namespace vesk
