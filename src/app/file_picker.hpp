// The desktop's own file dialogs for the command bodies (GtkFileChooserNative,
// so under a portal the desktop's dialog opens; without one GTK's own). The
// bodies run on the command worker; each request is shown on the main loop
// and the worker waits for the person's answer.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "app/gobject_ref.hpp"

#include "bridge/file_picker.hpp"

namespace vesk::app {

class NativeFilePicker final : public FilePicker, public std::enable_shared_from_this<NativeFilePicker> {
public:
    /// `parent` must outlive the picker or `abort` must be called when it goes.
    explicit NativeFilePicker(GtkWindow* parent) : parent_(parent) {}
    NativeFilePicker(const NativeFilePicker&) = delete;
    NativeFilePicker& operator=(const NativeFilePicker&) = delete;

    /// Worker thread: the open dialog, filtered to images for PickKind::image.
    Picked open(PickKind kind) override;
    /// Worker thread: the save dialog, proposing `suggested_name` in the
    /// Documents folder, asking before it replaces a file.
    Picked save(const std::string& suggested_name) override;

    /// Main thread: closes an open dialog (its request answers cancelled) and
    /// makes every later request answer cancelled at once. The window calls it
    /// as it goes, so a worker waiting on a dialog never holds the app's end.
    void abort();
    /// As abort, without touching the dialog: for when GTK can no longer be called.
    void let_go();

private:
    struct Request;
    Picked ask(std::unique_ptr<Request> request);
    static gboolean show(gpointer request);
    static void on_response(GtkNativeDialog* dialog, gint response, gpointer self);
    void answer(std::optional<std::string> path);

    GtkWindow* parent_;
    GObjectRef<GtkFileChooserNative> dialog_;  // main thread only; the open dialog or none
    std::mutex mutex_;
    std::condition_variable changed_;
    bool aborted_ = false;
    bool waiting_ = false;
    std::optional<std::string> answer_;
};

}  // namespace vesk::app
