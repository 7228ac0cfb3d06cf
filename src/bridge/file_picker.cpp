/*
 * Keeps one picker for the whole process behind a mutex. Callers get their own shared_ptr, so
 * replacing or clearing the slot does not destroy a picker in use; while the slot is empty they
 * get one that refuses both dialogs.
 */
#include "bridge/file_picker.hpp"

#include <mutex>
#include <utility>

namespace vesk {

namespace {

class NoFilePicker final : public FilePicker {
public:
    Picked open(PickKind /*kind*/) override { return refuse(); }
    Picked save(const std::string& /*suggested_name*/) override { return refuse(); }

private:
    static Picked refuse() { return fail(FailureKind::bad_input, "file dialogs open only in the Vesk Wallet window"); }
};

struct Slot {
    std::mutex mutex;
    std::shared_ptr<FilePicker> picker;
};

Slot& slot() {
    static Slot* installed = new Slot();  // never destroyed: the worker may ask while the process ends
    return *installed;
}

}  // namespace

std::shared_ptr<FilePicker> process_file_picker() {
    Slot& s = slot();
    std::lock_guard lock(s.mutex);
    if (s.picker) return s.picker;
    static const std::shared_ptr<FilePicker> none = std::make_shared<NoFilePicker>();
    return none;
}

void set_process_file_picker(std::shared_ptr<FilePicker> picker) {
    Slot& s = slot();
    std::lock_guard lock(s.mutex);
    s.picker = std::move(picker);
}

void clear_process_file_picker(const FilePicker* picker) {
    Slot& s = slot();
    std::lock_guard lock(s.mutex);
    // Comparing and resetting under one lock keeps a window that goes away late from removing a
    // picker installed after its own.
    if (s.picker.get() == picker) s.picker.reset();
}

}  // namespace vesk
