/*
 * Keeps the desktop entry that starts the program hidden at login in step with a yes-or-no choice.
 * set_autostart builds the wanted text in memory and compares it with the file byte for byte, so
 * an entry with outdated or edited text is rewritten, not only a missing one.
 */
#include "app/autostart.hpp"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <glib.h>

#include "core/app_identity.hpp"
#include "core/durable_file.hpp"

namespace vesk::app {

std::filesystem::path autostart_entry_path() {
    std::string name = identity::kIdentifier;
    name += ".desktop";
    return std::filesystem::path(g_get_user_config_dir()) / "autostart" / name;
}

std::string autostart_entry_text() {
    // Exec and TryExec name the program on PATH, as the installed entry does;
    // the session's autostart skips the entry once the program is gone.
    std::ostringstream out;
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=" << identity::kProductName << "\n"
        << "Comment=Keeps receiving messages in the background\n"
        << "Exec=" << identity::kPackageName << " --hidden\n"
        << "TryExec=" << identity::kPackageName << "\n"
        << "Icon=" << identity::kIdentifier << "\n"
        << "Terminal=false\n"
        << "NoDisplay=true\n"
        << "X-GNOME-Autostart-enabled=true\n";
    return out.str();
}

std::optional<std::string> set_autostart(bool wanted) {
    const std::filesystem::path path = autostart_entry_path();
    std::error_code ec;
    if (!wanted) {
        // A missing file is no error for remove: ec stays clear, so turning off what is already
        // off succeeds.
        std::filesystem::remove(path, ec);
        if (ec) return "cannot remove " + path.string() + ": " + ec.message();
        return std::nullopt;
    }
    const std::string text = autostart_entry_text();
    {
        // The inner scope closes the stream before the file is replaced. A file that is missing or
        // cannot be opened fails the test and falls through to the write.
        std::ifstream in(path, std::ios::binary);
        if (in && std::string(std::istreambuf_iterator<char>(in), {}) == text) return std::nullopt;
    }
    // An existing folder leaves ec clear too.
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return "cannot make " + path.parent_path().string() + ": " + ec.message();
    if (auto fault = write_file_durably(path, text, DurableWrite{.owner_only = false})) {
        return "cannot write " + path.string() + ": " + fault->text();
    }
    return std::nullopt;
}

}  // namespace vesk::app
