// The security key's PIN, asked in a modal dialog of the window on behalf of
// the worker thread that runs the FIDO2 exchange. The PIN goes from the entry
// to the caller and nowhere else: not to the page, a log or an error text.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "webauthn/webauthn_client.hpp"

namespace vesk::app {

/// Name of the dialog widget, so tests can find it among the toplevels.
inline constexpr const char* kPinDialogName = "security-key-pin";

class PinDialog final : public webauthn::PinPrompt, public std::enable_shared_from_this<PinDialog> {
public:
    /// `parent` must outlive the dialog or `abort` must be called when it goes.
    explicit PinDialog(GtkWindow* parent) : parent_(parent) {}
    ~PinDialog() override;  // main thread
    PinDialog(const PinDialog&) = delete;
    PinDialog& operator=(const PinDialog&) = delete;

    /// Worker thread: shows the dialog on the main loop and waits for the
    /// person's answer; nothing when they cancel, the exchange is aborted or
    /// the deadline passes (the dialog then closes by itself).
    std::optional<std::string> ask(bool after_wrong_pin, int retries_left, Deadline deadline) override;

    /// Main thread: closes an open dialog and makes every later `ask` return nothing.
    void abort();

private:
    struct Question;
    static gboolean show(gpointer question);
    static gboolean close_unanswered(gpointer self);
    static void on_response(GtkDialog* dialog, gint response, gpointer self);
    static void on_destroy(GtkWidget* dialog, gpointer self);
    void close_dialog();
    void answer(std::optional<std::string> pin);

    GtkWindow* parent_;
    GtkWidget* dialog_ = nullptr;  // main thread only; open dialog or null
    std::mutex mutex_;
    std::condition_variable changed_;
    bool aborted_ = false;
    bool waiting_ = false;
    std::optional<std::string> answer_;
};

}  // namespace vesk::app
