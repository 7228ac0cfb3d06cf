#include "webauthn/fido_exchange.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <openssl/crypto.h>

#include "webauthn/fido_errors.hpp"

namespace vesk::webauthn {

namespace {

// The longest a request may hold a key, whatever the page asks.
constexpr int kMaxTimeoutMs = 10 * 60 * 1000;
constexpr int kDefaultTimeoutMs = 60 * 1000;
// How often the watcher looks at the cancel flag while a key is waiting.
constexpr auto kCancelPoll = std::chrono::milliseconds(20);
constexpr std::size_t kMinPinBytes = 4, kMaxPinBytes = 63;

void init_library_once() {
    static std::once_flag once;
    std::call_once(once, [] { fido_init(0); });
}

void wipe(std::string& secret) {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

}  // namespace

FidoExchange::FidoExchange(DeviceSource& devices, const CancelFlag& cancel, int timeout_ms)
    : devices_(devices), cancel_(cancel) {
    init_library_once();
    const int budget = timeout_ms <= 0 ? kDefaultTimeoutMs : std::min(timeout_ms, kMaxTimeoutMs);
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(budget);
}

FidoExchange::~FidoExchange() {
    if (watcher_.joinable()) {
        {
            std::lock_guard lock(watch_mutex_);
            watch_stop_ = true;
        }
        watch_wake_.notify_all();
        watcher_.join();
    }
    if (info_ != nullptr) fido_cbor_info_free(&info_);
    if (dev_ != nullptr) {
        fido_dev_close(dev_);
        fido_dev_free(&dev_);
    }
}

int FidoExchange::remaining_ms() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

DomError FidoExchange::failure(int rc) {
    if (cancelled()) return cancelled_error();
    // libfido2 gives up on the same deadline, measured a moment earlier: a
    // read that failed within this margin of it is the time running out.
    constexpr int kDeadlineMarginMs = 100;
    const bool out_of_time = remaining_ms() <= kDeadlineMarginMs;
    // libfido2 reports a key lost in the middle of its PIN steps as an
    // internal error; a key that no longer answers is said to be gone.
    if (rc == FIDO_ERR_INTERNAL && !out_of_time && !key_answers()) return dom_error_for(FIDO_ERR_RX, false);
    return dom_error_for(rc, out_of_time);
}

bool FidoExchange::key_answers() {
    constexpr int kAskMs = 1000;
    fido_cbor_info_t* info = fido_cbor_info_new();
    if (info == nullptr) return false;
    fido_dev_set_timeout(dev_, std::min(kAskMs, std::max(1, remaining_ms())));
    const bool answered = fido_dev_get_cbor_info(dev_, info) == FIDO_OK;
    fido_cbor_info_free(&info);
    return answered;
}

std::optional<DomError> FidoExchange::open(const Probe& probe) {
    const std::vector<std::string> paths = devices_.paths();
    if (paths.empty()) return not_allowed("No security key found. Plug one in and try again.");
    std::vector<fido_dev_t*> opened;
    bool saw_old_key = false;
    // A key that cannot open is skipped, not fatal.
    for (const std::string& path : paths) {
        if (cancelled() || timed_out()) break;
        fido_dev_t* dev = fido_dev_new();
        if (dev == nullptr) break;
        devices_.prepare(dev);
        fido_dev_set_timeout(dev, remaining_ms());
        if (fido_dev_open(dev, path.c_str()) != FIDO_OK) {
            fido_dev_free(&dev);
            continue;
        }
        if (!fido_dev_is_fido2(dev)) {
            saw_old_key = true;
            fido_dev_close(dev);
            fido_dev_free(&dev);
            continue;
        }
        opened.push_back(dev);
    }
    // Several keys: the first (in the system's order) that says it holds one
    // of the allowed credentials, asked without a touch; else the first.
    std::size_t chosen = 0;
    if (probe && opened.size() > 1) {
        for (std::size_t k = 0; k < opened.size() && !cancelled() && !timed_out(); ++k) {
            fido_dev_set_timeout(opened[k], remaining_ms());
            if (probe(opened[k])) {
                chosen = k;
                break;
            }
        }
    }
    for (std::size_t k = 0; k < opened.size(); ++k) {
        if (k == chosen) {
            dev_ = opened[k];
            continue;
        }
        fido_dev_close(opened[k]);
        fido_dev_free(&opened[k]);
    }
    if (cancelled()) return cancelled_error();
    if (dev_ == nullptr) {
        if (timed_out()) return timed_out_error();
        if (saw_old_key) return not_allowed("This security key is too old for passkeys (it has no FIDO2 support).");
        return not_allowed("No security key answered. Unplug it, plug it in again and retry.");
    }
    info_ = fido_cbor_info_new();
    if (info_ != nullptr) {
        fido_dev_set_timeout(dev_, remaining_ms());
        if (fido_dev_get_cbor_info(dev_, info_) != FIDO_OK) fido_cbor_info_free(&info_);
    }
    start_cancel_watch();
    return std::nullopt;
}

void FidoExchange::start_cancel_watch() {
    watcher_ = std::thread([this] {
        std::unique_lock lock(watch_mutex_);
        while (!watch_stop_) {
            if (cancelled()) {
                // Tells a key waiting for a touch to give up at once; the
                // running call then returns with a cancel error.
                fido_dev_cancel(dev_);
                return;
            }
            watch_wake_.wait_for(lock, kCancelPoll);
        }
    });
}

bool FidoExchange::option(const char* name) const {
    if (info_ == nullptr) return false;
    char** names = fido_cbor_info_options_name_ptr(info_);
    const bool* values = fido_cbor_info_options_value_ptr(info_);
    const std::size_t count = fido_cbor_info_options_len(info_);
    for (std::size_t k = 0; k < count; ++k)
        if (std::strcmp(names[k], name) == 0) return values[k];
    return false;
}

std::vector<int> FidoExchange::algorithms() const {
    std::vector<int> out;
    if (info_ == nullptr) return out;
    const std::size_t count = fido_cbor_info_algorithm_count(info_);
    for (std::size_t k = 0; k < count; ++k) {
        const char* type = fido_cbor_info_algorithm_type(info_, k);
        if (type != nullptr && std::strcmp(type, "public-key") == 0) out.push_back(fido_cbor_info_algorithm_cose(info_, k));
    }
    return out;
}

std::optional<DomError> FidoExchange::run(const std::string& user_verification, PinPrompt& prompt, const Attempt& attempt) {
    const bool wants_uv = user_verification != "discouraged";
    const bool must_uv = user_verification == "required";
    const bool has_pin = fido_dev_has_pin(dev_);
    bool use_builtin_uv = wants_uv && fido_dev_has_uv(dev_);
    bool need_pin = wants_uv && !use_builtin_uv && has_pin;
    if (must_uv && !use_builtin_uv && !has_pin) {
        return not_allowed(fido_dev_supports_pin(dev_)
                               ? "This security key has no PIN yet; set one with the key maker's tool, then retry."
                               : "This security key cannot verify who is using it, which this request needs.");
    }

    std::string pin;
    bool after_wrong_pin = false;
    for (;;) {
        if (cancelled()) return cancelled_error();
        if (need_pin && pin.empty()) {
            int retries = -1;
            fido_dev_set_timeout(dev_, std::max(1, remaining_ms()));
            if (fido_dev_get_retry_count(dev_, &retries) != FIDO_OK) retries = -1;
            if (retries == 0) return dom_error_for(FIDO_ERR_PIN_BLOCKED, false);
            std::optional<std::string> answer = prompt.ask(after_wrong_pin, retries, deadline_);
            if (!answer || answer->empty()) {
                if (answer) wipe(*answer);
                return timed_out() && !cancelled() ? timed_out_error() : cancelled_error();
            }
            pin = std::move(*answer);
            // Keys take PINs of 4 to 63 bytes; any other length is asked
            // again without spending one of the key's tries.
            if (pin.size() < kMinPinBytes || pin.size() > kMaxPinBytes) {
                wipe(pin);
                after_wrong_pin = true;
                continue;
            }
            if (cancelled()) {
                wipe(pin);
                return cancelled_error();
            }
        }
        if (timed_out()) {
            wipe(pin);
            return timed_out_error();
        }
        fido_dev_set_timeout(dev_, remaining_ms());
        const int rc = attempt(need_pin ? pin.c_str() : nullptr, use_builtin_uv ? FIDO_OPT_TRUE : FIDO_OPT_OMIT);
        if (rc == FIDO_OK && !cancelled()) {
            wipe(pin);
            return std::nullopt;
        }
        if (rc == FIDO_ERR_PIN_INVALID && need_pin) {
            wipe(pin);
            after_wrong_pin = true;
            continue;
        }
        // A key whose built-in check is blocked, or that wants its PIN even
        // when verification was not asked for, is retried with the PIN.
        if ((rc == FIDO_ERR_PIN_REQUIRED || rc == FIDO_ERR_UV_BLOCKED || rc == FIDO_ERR_UV_INVALID) && has_pin && !need_pin) {
            use_builtin_uv = false;
            need_pin = true;
            continue;
        }
        wipe(pin);
        return failure(rc);
    }
}

}  // namespace vesk::webauthn
