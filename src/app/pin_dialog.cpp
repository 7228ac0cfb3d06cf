#include "app/pin_dialog.hpp"

#include <utility>

namespace vesk::app {

struct PinDialog::Question {
    std::shared_ptr<PinDialog> self;
    bool after_wrong_pin;
    int retries_left;
};

namespace {

std::string prompt_text(bool after_wrong_pin, int retries_left) {
    std::string text = "Enter the PIN of your security key to continue.";
    if (!after_wrong_pin) return text;
    text = "Wrong PIN. " + text;
    if (retries_left == 1) text += "\nOne try left before the key locks its PIN.";
    else if (retries_left > 1) text += "\n" + std::to_string(retries_left) + " tries left.";
    return text;
}

// Overwrites the entry's text before the widget goes, so the PIN does not
// linger in a freed buffer longer than it must.
void wipe(GtkEntry* entry) {
    GtkEntryBuffer* buffer = gtk_entry_get_buffer(entry);
    const guint length = gtk_entry_buffer_get_length(buffer);
    if (length > 0) gtk_entry_buffer_delete_text(buffer, 0, -1);
}

}  // namespace

std::optional<std::string> PinDialog::ask(bool after_wrong_pin, int retries_left, Deadline deadline) {
    {
        std::lock_guard lock(mutex_);
        if (aborted_) return std::nullopt;
        waiting_ = true;
        answer_.reset();
    }
    // Always queued (never run here): the dialog belongs to the thread that runs the main loop.
    g_idle_add_full(G_PRIORITY_DEFAULT, &PinDialog::show, new Question{shared_from_this(), after_wrong_pin, retries_left},
                    nullptr);
    std::unique_lock lock(mutex_);
    const bool settled = changed_.wait_until(lock, deadline, [this] { return !waiting_ || aborted_; });
    if (!settled) {
        // Out of time: a late answer is not taken, and the dialog goes away
        // (it belongs to the main loop, so it is closed from there).
        waiting_ = false;
        answer_.reset();
        g_idle_add_full(G_PRIORITY_DEFAULT, &PinDialog::close_unanswered, new std::shared_ptr<PinDialog>(shared_from_this()),
                        nullptr);
        return std::nullopt;
    }
    waiting_ = false;
    if (aborted_) answer_.reset();
    return std::exchange(answer_, std::nullopt);
}

gboolean PinDialog::close_unanswered(gpointer data) {
    // Queued after the question's own show(), and before any later one's, so
    // the open dialog (if any) is the one that went unanswered.
    std::unique_ptr<std::shared_ptr<PinDialog>> self(static_cast<std::shared_ptr<PinDialog>*>(data));
    (*self)->close_dialog();
    return G_SOURCE_REMOVE;
}

gboolean PinDialog::show(gpointer data) {
    std::unique_ptr<Question> question(static_cast<Question*>(data));
    PinDialog& self = *question->self;
    {
        std::lock_guard lock(self.mutex_);
        if (self.aborted_ || !self.waiting_) return G_SOURCE_REMOVE;
    }
    GtkWidget* dialog = gtk_dialog_new_with_buttons("Security key PIN", self.parent_,
                                                    static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                    "_Cancel", GTK_RESPONSE_CANCEL, "C_ontinue", GTK_RESPONSE_OK, nullptr);
    gtk_widget_set_name(dialog, kPinDialogName);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);

    GtkWidget* box = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    gtk_box_set_spacing(GTK_BOX(box), 8);
    GtkWidget* label = gtk_label_new(prompt_text(question->after_wrong_pin, question->retries_left).c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_PASSWORD);
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_entry_set_max_length(GTK_ENTRY(entry), 63);  // a FIDO2 PIN is at most 63 bytes
    atk_object_set_name(gtk_widget_get_accessible(entry), "security key PIN");
    gtk_container_add(GTK_CONTAINER(box), label);
    gtk_container_add(GTK_CONTAINER(box), entry);

    g_object_set_data(G_OBJECT(dialog), "entry", entry);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), &self);
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), &self);
    self.dialog_ = dialog;
    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(entry);
    return G_SOURCE_REMOVE;
}

void PinDialog::answer(std::optional<std::string> pin) {
    std::lock_guard lock(mutex_);
    if (!waiting_) return;
    answer_ = std::move(pin);
    waiting_ = false;
    changed_.notify_all();
}

void PinDialog::on_response(GtkDialog* dialog, gint response, gpointer self_ptr) {
    auto* self = static_cast<PinDialog*>(self_ptr);
    if (self->dialog_ != GTK_WIDGET(dialog)) return;
    auto* entry = GTK_ENTRY(g_object_get_data(G_OBJECT(dialog), "entry"));
    std::optional<std::string> pin;
    if (response == GTK_RESPONSE_OK) pin = std::string(gtk_entry_get_text(entry));
    self->close_dialog();
    self->answer(std::move(pin));
}

void PinDialog::on_destroy(GtkWidget* dialog, gpointer self_ptr) {
    // Gone some other way (its parent window closed): the person did not answer.
    auto* self = static_cast<PinDialog*>(self_ptr);
    if (self->dialog_ != dialog) return;
    self->dialog_ = nullptr;
    self->answer(std::nullopt);
}

void PinDialog::close_dialog() {
    GtkWidget* dialog = std::exchange(dialog_, nullptr);
    if (dialog == nullptr) return;
    wipe(GTK_ENTRY(g_object_get_data(G_OBJECT(dialog), "entry")));
    gtk_widget_destroy(dialog);
}

void PinDialog::abort() {
    {
        std::lock_guard lock(mutex_);
        aborted_ = true;
        changed_.notify_all();
    }
    close_dialog();
}

PinDialog::~PinDialog() { close_dialog(); }

}  // namespace vesk::app
