// The XDG autostart entry that starts the wallet hidden at login. It is the
// only file the window writes outside its own data folders, and only in the
// user's autostart folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vesk::app {

/// $XDG_CONFIG_HOME/autostart/com.corvane.veskwallet.desktop.
std::filesystem::path autostart_entry_path();

/// The entry's text: the installed desktop entry's program, started hidden.
std::string autostart_entry_text();

/// Writes the entry (when `wanted`) or removes it (when not). Idempotent: an
/// entry already as wanted is left untouched. The failure's text otherwise.
std::optional<std::string> set_autostart(bool wanted);

}  // namespace vesk::app
