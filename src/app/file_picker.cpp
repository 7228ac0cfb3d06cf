/*
 * Lets a worker thread block on a dialog that lives on the main loop. open and save fill a
 * Request, ask queues it and sleeps on changed_, show builds the dialog, and on_response hands the
 * path to answer, which wakes the sleeper. mutex_ guards aborted_, waiting_ and answer_. There is
 * one answer slot, so requests must come one at a time, and never from the main loop's thread,
 * which would then wait for itself.
 */
#include "app/file_picker.hpp"

#include <utility>

#include "app/gobject_ref.hpp"

namespace vesk::app {

// Travels as the idle callback's data; self keeps the picker alive until show has run, even if the
// worker has already given up.
struct NativeFilePicker::Request {
    std::shared_ptr<NativeFilePicker> self;
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    PickKind kind = PickKind::any;
    std::string suggested_name;
};

namespace {

// What the inline image view and the image row take (the received-file rules' image types).
constexpr const char* kImageTypes[] = {"image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp", "image/svg+xml"};
constexpr const char* kImagePatterns[] = {"*.png", "*.jpg", "*.jpeg", "*.gif", "*.webp", "*.bmp", "*.svg"};

void add_image_filter(GtkFileChooser* chooser) {
    GtkFileFilter* images = gtk_file_filter_new();
    gtk_file_filter_set_name(images, "Images");
    // Both: a portal matches by type, GTK's own dialog by either.
    for (const char* type : kImageTypes) gtk_file_filter_add_mime_type(images, type);
    for (const char* pattern : kImagePatterns) {
        gtk_file_filter_add_pattern(images, pattern);
        // Patterns match case-sensitively, so "*.png" is added as "*.PNG" as well.
        GCharPtr upper(g_ascii_strup(pattern, -1));
        gtk_file_filter_add_pattern(images, upper.get());
    }
    gtk_file_chooser_add_filter(chooser, images);  // the chooser takes the floating reference
    gtk_file_chooser_set_filter(chooser, images);
}

}  // namespace

Picked NativeFilePicker::open(PickKind kind) {
    auto request = std::make_unique<Request>();
    request->action = GTK_FILE_CHOOSER_ACTION_OPEN;
    request->kind = kind;
    return ask(std::move(request));
}

Picked NativeFilePicker::save(const std::string& suggested_name) {
    auto request = std::make_unique<Request>();
    request->action = GTK_FILE_CHOOSER_ACTION_SAVE;
    request->suggested_name = suggested_name;
    return ask(std::move(request));
}

Picked NativeFilePicker::ask(std::unique_ptr<Request> request) {
    {
        std::lock_guard lock(mutex_);
        if (aborted_) return std::optional<std::string>();
        // Must be set before show is queued, because show drops a request that finds it false.
        waiting_ = true;
        answer_.reset();
    }
    request->self = shared_from_this();
    // Always queued: the dialog belongs to the thread that runs the main loop.
    g_idle_add_full(G_PRIORITY_DEFAULT, &NativeFilePicker::show, request.release(), nullptr);
    // No time limit: the person takes as long as they take, and the window's
    // end aborts the dialog, so this never outlives the application.
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so an answer that arrives between the queuing and
    // this line is not missed.
    changed_.wait(lock, [this] { return !waiting_ || aborted_; });
    waiting_ = false;
    // An abort wins over a path that was stored just before it.
    if (aborted_) answer_.reset();
    return std::exchange(answer_, std::nullopt);
}

gboolean NativeFilePicker::show(gpointer data) {
    // Takes back the ownership ask released, so every return below frees the request.
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    NativeFilePicker& self = *request->self;
    {
        std::lock_guard lock(self.mutex_);
        if (self.aborted_ || !self.waiting_) return G_SOURCE_REMOVE;
    }
    const bool saving = request->action == GTK_FILE_CHOOSER_ACTION_SAVE;
    const char* title = saving ? "Save as" : request->kind == PickKind::image ? "Choose an image" : "Choose a file";
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title, self.parent_, request->action,
                                                               saving ? "_Save" : "_Open", "_Cancel");
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (saving) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
        gtk_file_chooser_set_current_folder(chooser, documents != nullptr ? documents : g_get_home_dir());
        gtk_file_chooser_set_current_name(chooser, request->suggested_name.c_str());
    } else if (request->kind == PickKind::image) {
        add_image_filter(chooser);
    }
    self.dialog_ = GObjectRef<GtkFileChooserNative>::adopt(dialog);  // dropped on its answer or at abort
    // The handler gets a bare pointer, as the request's reference ends with this function; abort
    // disconnects by the same pointer.
    g_signal_connect(dialog, "response", G_CALLBACK(&NativeFilePicker::on_response), &self);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return G_SOURCE_REMOVE;
}

void NativeFilePicker::on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto& self = *static_cast<NativeFilePicker*>(data);
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        const auto file = GObjectRef<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
        if (file) {
            // Null for a file without a local path, which then answers like a cancel.
            GCharPtr local(g_file_get_path(file.get()));
            if (local) path = local.get();
        }
    }
    // GLib holds its own reference while a signal runs, so dropping this one does not free the
    // dialog under its caller.
    if (self.dialog_.get() == GTK_FILE_CHOOSER_NATIVE(dialog)) self.dialog_.reset();
    self.answer(std::move(path));
}

void NativeFilePicker::answer(std::optional<std::string> path) {
    {
        std::lock_guard lock(mutex_);
        // A response nobody waits for any more is dropped here, so it cannot become the next
        // request's answer.
        if (!waiting_) return;
        answer_ = std::move(path);
        waiting_ = false;
    }
    changed_.notify_all();
}

void NativeFilePicker::let_go() {
    {
        std::lock_guard lock(mutex_);
        // Never set back: a show still in the queue finds it and opens nothing.
        aborted_ = true;
    }
    changed_.notify_all();
}

void NativeFilePicker::abort() {
    let_go();
    if (dialog_) {
        const GObjectRef<GtkFileChooserNative> dialog = std::move(dialog_);
        // Disconnected before the destroy, so closing the dialog cannot call back into
        // on_response.
        g_signal_handlers_disconnect_by_data(dialog.get(), this);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog.get()));
    }
}

}  // namespace vesk::app
