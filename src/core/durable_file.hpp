// Writing a file so that it is either all there, on disk, or not changed at
// all: a temporary file beside the target, every write, fsync and close
// checked, a rename into place and an fsync of the folder, so that a
// confirmed write survives a power cut. Every file the host writes goes
// through here (identity imports, pins, the passkey store, previews).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

/// The step of a durable write that failed, and the system's error number.
struct WriteFault {
    enum class Step {
        create,       ///< the temporary file could not be made
        chmod,        ///< it could not be made owner-only
        write,        ///< a write, the fsync or the close failed
        rename,       ///< it could not be moved into place
        sync_folder,  ///< the folder holding it could not be flushed
    };
    Step step;
    int error;

    /// The system's text for `error` ("No space left on device").
    [[nodiscard]] std::string system_text() const;
    /// "create: …", "chmod: …", "write: …", "rename: …" or "sync folder: …".
    [[nodiscard]] std::string text() const;
};

struct DurableWrite {
    /// Mode 0600 whatever the umask (keys and trust decisions); else 0644 under the umask.
    bool owner_only = true;
    /// False: the target must not exist yet, and a failure leaves no file at all under its name.
    bool replace = true;
};

/// Writes `bytes` to `target`, whose folder must exist. On success the new
/// contents are in place and flushed to disk. On any failure the temporary
/// file is gone, and the target is as it was; the one exception is a failed
/// flush of the folder after a replacing rename, when the new contents are
/// in place but may not survive a power cut (reported as sync_folder).
[[nodiscard]] std::optional<WriteFault> write_file_durably(const std::filesystem::path& target,
                                                           std::string_view bytes, DurableWrite how = {});

}  // namespace vesk
