// The soft key's CTAPHID side: libfido2's I/O hooks, 64-byte reports,
// channel allocation, keepalives while a touch is awaited, cancel, and the
// fault modes.
#include "soft_fido/soft_fido.hpp"

#include <chrono>
#include <map>

#include <fido.h>

#include "soft_fido/state.hpp"

namespace vesk::soft_fido {

namespace {

constexpr std::size_t kReport = 64;
// Command bytes carry the top bit, which is how take_report tells an initial report from a
// continuation.
constexpr std::uint8_t kCmdPing = 0x81, kCmdInit = 0x86, kCmdWink = 0x88, kCmdCbor = 0x90, kCmdCancel = 0x91,
                       kCmdKeepalive = 0xBB, kCmdError = 0xBF;
constexpr std::uint8_t kKeepaliveUpNeeded = 2, kKeepaliveProcessing = 1;
constexpr std::uint8_t kStatusKeepaliveCancel = 0x2D, kStatusOperationDenied = 0x27;
constexpr auto kKeepaliveEvery = std::chrono::milliseconds(20);

std::mutex registry_mutex;
// Maps a path to its key's state, guarded by registry_mutex. The pointers are weak, so an entry
// does not keep a destroyed key alive.
std::map<std::string, std::weak_ptr<SoftKey::State>>& registry() {
    static std::map<std::string, std::weak_ptr<SoftKey::State>> keys;
    return keys;
}

// Touch produces keepalives in io_read and can be ended by a cancel; Forever does neither, so the
// reader just runs out of time.
enum class Waiting { Nothing, Touch, Forever };

// One open handle, created by io_open and deleted by io_close. It shares ownership of the state,
// so the state outlives the SoftKey while a handle is open. The hooks touch these fields under the
// state's mutex.
struct Connection {
    explicit Connection(std::shared_ptr<SoftKey::State> s) : state(std::move(s)) {}
    std::shared_ptr<SoftKey::State> state;
    // The message being received.
    std::uint32_t cid = 0;
    std::uint8_t cmd = 0;
    std::size_t expected = 0;
    std::string in;
    std::uint8_t next_seq = 0;
    bool assembling = false;
    // Reports waiting to be read.
    std::deque<std::string> out;
    Waiting waiting = Waiting::Nothing;
    std::uint32_t waiting_cid = 0;
    std::function<std::string()> on_touch;
};

std::uint32_t be32(const unsigned char* p) {
    // The bytes are widened first because shifting a promoted int of 0x80 or more left by 24 would
    // not fit in it.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void put_be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xffu);
}

/// Splits one message into an initial report and continuation reports.
void queue_message(Connection& c, std::uint32_t cid, std::uint8_t cmd, const std::string& payload) {
    std::string frame;
    put_be32(frame, cid);
    frame += static_cast<char>(cmd);
    frame += static_cast<char>((payload.size() >> 8) & 0xffu);
    frame += static_cast<char>(payload.size() & 0xffu);
    // The initial header takes 7 bytes, leaving 57 for payload; continuations have a 5-byte header
    // and carry 59. A 100-byte payload thus becomes two reports, with 57 and 43 bytes, both
    // zero-filled to 64.
    std::size_t pos = std::min(payload.size(), kReport - 7);
    frame += payload.substr(0, pos);
    frame.resize(kReport, '\0');
    c.out.push_back(frame);
    for (std::uint8_t seq = 0; pos < payload.size(); ++seq) {
        std::string cont;
        put_be32(cont, cid);
        cont += static_cast<char>(seq);
        const std::size_t take = std::min(payload.size() - pos, kReport - 5);
        cont += payload.substr(pos, take);
        pos += take;
        cont.resize(kReport, '\0');
        c.out.push_back(cont);
    }
}

void queue_keepalive(Connection& c, std::uint32_t cid, std::uint8_t why) {
    queue_message(c, cid, kCmdKeepalive, std::string(1, static_cast<char>(why)));
}

/// Bytes that frame correctly but are no CBOR a key would send: a map
/// claiming three pairs whose first value is a byte string of 4 GiB.
std::string garbage_reply() { return std::string("\x00\xa3\x01\x5a\xff\xff\xff\xff\x13\x37", 10); }

// Runs one CTAP message with the state's mutex already held by io_write. Commands that finish at
// once are answered directly; the behaviour switch applies just to those that return on_touch,
// which does the remaining work when called.
void dispatch_cbor(Connection& c, std::uint32_t cid, const std::string& message) {
    SoftKey::State& s = *c.state;
    constexpr char kClientPin = 0x06;
    // Checked before run_ctap, so the PIN command that triggers the unplugging has no effect on
    // the key's state.
    if (s.behaviour == Behaviour::UnpluggedAtPin && !message.empty() && message[0] == kClientPin) {
        s.unplugged = true;
        return;
    }
    CtapOutcome outcome = run_ctap(s, message);
    if (!outcome.on_touch) {
        queue_message(c, cid, kCmdCbor, outcome.reply);
        return;
    }
    switch (s.behaviour) {
    case Behaviour::Touched:
        queue_keepalive(c, cid, kKeepaliveProcessing);
        queue_message(c, cid, kCmdCbor, outcome.on_touch());
        break;
    case Behaviour::Refused:
        queue_keepalive(c, cid, kKeepaliveUpNeeded);
        // The pending on_touch is dropped uncalled, so the refused request is never completed.
        queue_message(c, cid, kCmdCbor, std::string(1, static_cast<char>(kStatusOperationDenied)));
        break;
    case Behaviour::NeverTouched:
        c.waiting = Waiting::Touch;
        c.waiting_cid = cid;
        // Lets a test poll SoftKey::awaiting_touch() to learn that the request has arrived before
        // it cancels.
        s.awaiting_touch = true;
        c.on_touch = std::move(outcome.on_touch);
        break;
    case Behaviour::Garbage:
        queue_message(c, cid, kCmdCbor, garbage_reply());
        break;
    case Behaviour::WrongShape:
        // Status OK, then {1: 5, 2: "x"}: no format text, no authenticator data.
        queue_message(c, cid, kCmdCbor, std::string("\x00\xa2\x01\x05\x02\x61\x78", 7));
        break;
    case Behaviour::ErrorFrame:
        queue_message(c, cid, kCmdError, std::string(1, '\x7f'));
        break;
    case Behaviour::ForeignChannel:
        // The XOR flips one bit in each byte, so the answer's channel always differs from the
        // requester's.
        queue_message(c, cid ^ 0x01010101u, kCmdCbor, garbage_reply());
        break;
    case Behaviour::Truncated: {
        std::string promise = garbage_reply();
        // A 300-byte message needs six reports: 57 bytes, four times 59, then 7. The length field
        // of the first still announces 300.
        promise.resize(300, '\x5a');
        queue_message(c, cid, kCmdCbor, promise);
        c.out.resize(1);  // only the first report ever arrives
        break;
    }
    case Behaviour::Unplugged:
        s.unplugged = true;
        break;
    case Behaviour::UnpluggedAtPin:  // a request that needs no PIN goes through
        queue_message(c, cid, kCmdCbor, outcome.on_touch());
        break;
    case Behaviour::Silent:
        c.waiting = Waiting::Forever;
        break;
    }
}

// Handles a completely assembled message. Breaking out of the switch leads to the error report at
// the end, which covers unknown commands and an INIT whose payload is not 8 bytes.
void dispatch(Connection& c) {
    c.assembling = false;
    SoftKey::State& s = *c.state;
    switch (c.cmd) {
    case kCmdInit: {
        if (c.in.size() != 8) break;
        std::string reply = c.in;
        // The reply is the 8-byte nonce, the new channel id, four fixed bytes and the capability
        // flags, 17 bytes in all. The counter belongs to the key, not the connection, so two
        // handles get different channels; the first is 0x11223301.
        put_be32(reply, ++s.next_cid);
        reply += std::string("\x02\x01\x00\x00", 4);
        reply += static_cast<char>(0x04 | 0x08);  // CBOR, no U2F messages
        queue_message(c, c.cid, kCmdInit, reply);
        return;
    }
    case kCmdPing:
        queue_message(c, c.cid, kCmdPing, c.in);
        return;
    case kCmdWink:
        queue_message(c, c.cid, kCmdWink, {});
        return;
    case kCmdCbor:
        dispatch_cbor(c, c.cid, c.in);
        return;
    default:
        break;
    }
    queue_message(c, c.cid, kCmdError, std::string(1, '\x01'));
}

// Feeds one 64-byte report into the message being assembled and dispatches it once the announced
// length is reached. A new initial report discards an unfinished message.
void take_report(Connection& c, const unsigned char* report) {
    const std::uint32_t cid = be32(report);
    const std::uint8_t kind = report[4];
    if (kind & 0x80u) {
        if (kind == kCmdCancel) {
            // A cancel gets no answer of its own. When it matches the waiting channel, the pending
            // request is answered with the cancel status; otherwise it is ignored.
            if (c.waiting == Waiting::Touch && cid == c.waiting_cid) {
                c.waiting = Waiting::Nothing;
                c.on_touch = nullptr;
                c.state->awaiting_touch = false;
                ++c.state->cancels_honoured;
                queue_message(c, cid, kCmdCbor, std::string(1, static_cast<char>(kStatusKeepaliveCancel)));
            }
            return;
        }
        c.cid = cid;
        c.cmd = kind;
        // The length is big-endian: bytes 0x01 and 0x2C mean 300. Taking the smaller of it and 57
        // keeps the report's zero padding out of the message.
        c.expected = (std::size_t{report[5]} << 8) | report[6];
        c.in.assign(reinterpret_cast<const char*>(report) + 7, std::min(c.expected, kReport - 7));
        c.next_seq = 0;
        c.assembling = true;
    } else {
        // Continuations must follow on the same channel in exact sequence; one that does not fit
        // is dropped and the assembly stays as it was.
        if (!c.assembling || cid != c.cid || kind != c.next_seq) return;
        ++c.next_seq;
        // The subtraction cannot wrap: a message that has reached its length is dispatched, which
        // clears assembling.
        c.in.append(reinterpret_cast<const char*>(report) + 5, std::min(c.expected - c.in.size(), kReport - 5));
    }
    // Also true right after the initial report for short or empty messages.
    if (c.in.size() == c.expected) dispatch(c);
}

// Returns null for a path with no live key or an unplugged one. Locks are taken registry first,
// then state; keep that order wherever both are held.
void* io_open(const char* path) {
    std::lock_guard lock(registry_mutex);
    auto found = registry().find(path);
    if (found == registry().end()) return nullptr;
    auto state = found->second.lock();
    if (!state) return nullptr;
    {
        // The scope releases the mutex before the pointer that keeps it alive is moved away.
        std::lock_guard state_lock(state->mutex);
        if (state->unplugged) return nullptr;
    }
    return new Connection(std::move(state));
}

void io_close(void* handle) {
    auto* c = static_cast<Connection*>(handle);
    {
        // The lock must end before the delete, since this handle may hold the last reference to
        // the state and its mutex.
        std::lock_guard lock(c->state->mutex);
        if (c->waiting == Waiting::Touch) c->state->awaiting_touch = false;
    }
    delete c;
}

int io_write(void* handle, const unsigned char* buf, std::size_t len) {
    auto& c = *static_cast<Connection*>(handle);
    std::lock_guard lock(c.state->mutex);
    // libfido2 writes a report id byte before each 64-byte report.
    if (c.state->unplugged || c.state->gone || len != kReport + 1) return -1;
    take_report(c, buf + 1);
    // Wakes a reader blocked in io_read so it sees a queued reply, a cancelled wait or an
    // unplugged key.
    c.state->wake.notify_all();
    return static_cast<int>(len);
}

// Delivers one report or waits for it, returning -1 on timeout, unplugging or destruction of the
// key. The queue is checked before the deadline, so a waiting report is delivered even when ms is
// 0.
int io_read(void* handle, unsigned char* buf, std::size_t len, int ms) {
    auto& c = *static_cast<Connection*>(handle);
    SoftKey::State& s = *c.state;
    std::unique_lock lock(s.mutex);
    const auto now = std::chrono::steady_clock::now();
    const auto deadline = ms < 0 ? std::chrono::steady_clock::time_point::max() : now + std::chrono::milliseconds(ms);
    for (;;) {
        // Comes before the queue check, so reports still queued when the key vanishes are lost.
        if (s.unplugged || s.gone) return -1;
        if (!c.out.empty()) {
            if (len < kReport) return -1;
            std::copy(c.out.front().begin(), c.out.front().end(), buf);
            c.out.pop_front();
            return static_cast<int>(kReport);
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        if (c.waiting == Waiting::Touch) {
            const auto beat = std::min(deadline, std::chrono::steady_clock::now() + kKeepaliveEvery);
            s.wake.wait_until(lock, beat);
            // The wait releases the mutex, so a cancel may have ended the wait or queued its reply
            // meanwhile. Rechecking avoids sending a keepalive after that answer.
            if (c.out.empty() && c.waiting == Waiting::Touch && std::chrono::steady_clock::now() < deadline)
                queue_keepalive(c, c.waiting_cid, kKeepaliveUpNeeded);
        } else if (deadline == std::chrono::steady_clock::time_point::max()) {
            s.wake.wait(lock);
        } else {
            s.wake.wait_until(lock, deadline);
        }
    }
}

// The initialiser is positional: open, close, read, write.
const fido_dev_io_t kIo = {io_open, io_close, io_read, io_write};

}  // namespace

SoftKey::SoftKey(SoftKeyConfig config) : state_(std::make_shared<State>(std::move(config))) {
    static std::atomic<unsigned> serial{0};
    path_ = "soft-fido:" + std::to_string(++serial);
    std::lock_guard lock(registry_mutex);
    registry()[path_] = state_;
}

// Unregisters first so no new handle can open, then marks the state gone and wakes blocked
// readers, which return -1. The registry lock is released before the state's is taken.
SoftKey::~SoftKey() {
    {
        std::lock_guard lock(registry_mutex);
        registry().erase(path_);
    }
    std::lock_guard lock(state_->mutex);
    state_->gone = true;
    state_->wake.notify_all();
}

// Read when a request is dispatched, so a touch wait already under way is not changed.
void SoftKey::set_behaviour(Behaviour b) {
    std::lock_guard lock(state_->mutex);
    state_->behaviour = b;
}

// These getters lock because the I/O hooks may be changing the state on another thread.
int SoftKey::pin_retries() const {
    std::lock_guard lock(state_->mutex);
    return state_->retries;
}

std::size_t SoftKey::credential_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->credentials.size();
}

bool SoftKey::awaiting_touch() const {
    std::lock_guard lock(state_->mutex);
    return state_->awaiting_touch;
}

int SoftKey::cancels_honoured() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancels_honoured;
}

SoftKeySource::SoftKeySource(std::vector<SoftKey*> keys, std::vector<std::string> dead_paths)
    : keys_(std::move(keys)), dead_paths_(std::move(dead_paths)) {}

// Dead paths come first, so a client that tries paths in order meets the failures before the
// working keys.
std::vector<std::string> SoftKeySource::paths() {
    std::vector<std::string> out = dead_paths_;
    for (SoftKey* key : keys_) out.push_back(key->path());
    return out;
}

// Dead paths get the same hooks and fail in io_open, because the registry does not hold them.
void SoftKeySource::prepare(void* fido_dev) { fido_dev_set_io_functions(static_cast<fido_dev_t*>(fido_dev), &kIo); }

}  // namespace vesk::soft_fido
