// Choosing a file to read or a place to write, as the person at the window
// does in the desktop's file dialogs. The command bodies that need one take
// it as a parameter; the window installs the native dialogs for the process,
// a test build its own answers, and front ends without a window (the CLI, the
// development server) have none, so those commands refuse there.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace vesk {

/// What an open dialog offers: images only, or any file.
enum class PickKind { image, any };

/// A chosen absolute path, or nothing when the person cancelled.
using Picked = Result<std::optional<std::string>>;

class FilePicker {
public:
    virtual ~FilePicker() = default;
    /// Asks for an existing file to read. Called on the command worker; it
    /// waits until the person answers.
    virtual Picked open(PickKind kind) = 0;
    /// Asks where to write a new file, proposing `suggested_name` (a plain
    /// file name); the dialog confirms before an existing file is replaced.
    virtual Picked save(const std::string& suggested_name) = 0;
};

/// The picker the window installed, or one that refuses every request when
/// none is (never null). Held by the caller for the length of one request,
/// so a window going away meanwhile does not pull it out from under it.
std::shared_ptr<FilePicker> process_file_picker();

/// Installs `picker` for the process; null puts the refusing one back.
void set_process_file_picker(std::shared_ptr<FilePicker> picker);

/// Puts the refusing one back only when `picker` is still the one installed.
void clear_process_file_picker(const FilePicker* picker);

}  // namespace vesk
