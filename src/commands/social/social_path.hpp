// The social-server bridge's origin and path lock: whatever path the page
// sends, the request stays on the configured server and inside its path space.
#pragma once

#include <string>
#include <string_view>

namespace vesk {

/// REROZOZ_URL when it is set and valid UTF-8 (used exactly as it is), else
/// "http://127.0.0.1:8832". Read afresh on every call.
std::string rerozoz_base_url();

/// True for a path of at most 512 bytes that starts with "/", holds no ".."
/// and no "://", and uses only ASCII letters, digits and "?/&=:-_.%~".
bool veskpub_path_ok(std::string_view path);

}  // namespace vesk
