// One exchange with one security key: picks and opens the key, keeps the
// request's deadline, ends the exchange when the page's request is cancelled,
// and runs an operation under the user-verification policy the page asked
// for (the key's own UV, else its PIN through the prompt).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fido.h>

#include "webauthn/webauthn_client.hpp"

namespace vesk::webauthn {

class FidoExchange {
public:
    FidoExchange(DeviceSource& devices, const CancelFlag& cancel, int timeout_ms);
    ~FidoExchange();
    FidoExchange(const FidoExchange&) = delete;
    FidoExchange& operator=(const FidoExchange&) = delete;

    /// Says, without asking for a touch, whether a key can serve the request.
    using Probe = std::function<bool(fido_dev_t*)>;

    /// Opens the attached keys that answer as FIDO2 keys and keeps one: with
    /// several, the first that `probe` accepts, else the first that opened.
    std::optional<DomError> open(const Probe& probe = {});

    /// One try of the operation: `pin` is null unless a PIN was given; `uv`
    /// asks the key for its built-in verification.
    using Attempt = std::function<int(const char* pin, fido_opt_t uv)>;

    /// Runs `attempt` until it succeeds or fails for good, asking for the PIN
    /// when the key needs one (again after a wrong one, with the tries left).
    std::optional<DomError> run(const std::string& user_verification, PinPrompt& prompt, const Attempt& attempt);

    [[nodiscard]] fido_dev_t* device() const { return dev_; }
    /// Options the key reports (name -> value), from its GetInfo.
    [[nodiscard]] bool option(const char* name) const;
    /// COSE algorithms the key lists; empty when it lists none.
    [[nodiscard]] std::vector<int> algorithms() const;

private:
    [[nodiscard]] int remaining_ms() const;
    [[nodiscard]] bool timed_out() const { return remaining_ms() <= 0; }
    [[nodiscard]] bool cancelled() const { return cancel_.cancelled.load(); }
    DomError failure(int rc);
    /// Whether the open key still answers a short question.
    bool key_answers();
    void start_cancel_watch();

    DeviceSource& devices_;
    const CancelFlag& cancel_;
    std::chrono::steady_clock::time_point deadline_;
    fido_dev_t* dev_ = nullptr;
    fido_cbor_info_t* info_ = nullptr;

    std::mutex watch_mutex_;
    std::condition_variable watch_wake_;
    bool watch_stop_ = false;
    std::thread watcher_;
};

}  // namespace vesk::webauthn
