#include "net/http_json.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <iterator>

#include "core/json_depth.hpp"
#include "core/json_text.hpp"
#include "core/text_rules.hpp"
#include "net/curl_handle.hpp"
#include "net/http_stream.hpp"

#ifndef VESK_VERSION
#define VESK_VERSION "dev"
#endif

namespace vesk {

namespace {

constexpr long kMaxRedirects = 5;

// How much of an error body an error text quotes: enough to read, never the
// whole (capped) body.
constexpr std::size_t kErrorTextBytes = 1024;

// What one transfer has seen so far. libcurl reports the headers of every
// response in a redirect chain; only the last one is the reply we hand back.
struct Exchange {
    long status = 0;              // status of the response whose headers are arriving
    bool location_seen = false;   // that response names a redirect target
    bool final_headers = false;   // the reply we hand back has all its headers
    long final_status = 0;
    bool follows = true;          // libcurl follows redirects itself
    std::string body;             // received and not yet handed on
    std::size_t body_total = 0;   // bytes of the final reply's body so far
    bool body_dropped = false;    // an error body outgrew the cap
    bool body_too_large = false;  // a success body outgrew the cap
    CURL* curl = nullptr;
    long sent_before_hop = 0;     // request bytes libcurl had sent when the last followed redirect came in
};

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

long status_of(std::string_view status_line) {
    const auto blank = status_line.find(' ');
    if (blank == std::string_view::npos) return 0;
    long code = 0;
    const char* first = status_line.data() + blank + 1;
    std::from_chars(first, status_line.data() + status_line.size(), code);
    return code;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        ex.status = status_of(line);
        ex.location_seen = false;
        ex.final_headers = false;
        ex.body.clear();
        ex.body_total = 0;
    } else if (line == "\r\n" || line == "\n") {
        const bool interim = ex.status >= 100 && ex.status < 200;
        const bool followed = ex.follows && ex.location_seen && ex.status >= 300 && ex.status < 400;
        if (!interim && !followed) {
            ex.final_headers = true;
            ex.final_status = ex.status;
        } else if (followed) {
            // This hop was answered; whatever fails from here on concerns the next one.
            curl_easy_getinfo(ex.curl, CURLINFO_REQUEST_SIZE, &ex.sent_before_hop);
        }
    } else if (starts_with_nocase(line, "location:")) {
        ex.location_seen = true;
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    // Error bodies are read for their message only; a huge one is dropped, and
    // returning short makes libcurl stop reading it.
    if (ex.status >= 400 && ex.body.size() + length > kErrorBodyCap) {
        ex.body_dropped = true;
        ex.body.clear();
        return 0;
    }
    // Success bodies are parsed as they arrive, but what the parser builds
    // grows with them: past the cap the transfer stops.
    ex.body_total += length;
    if (ex.status < 400 && ex.body_total > kSuccessBodyCap) {
        ex.body_too_large = true;
        return 0;
    }
    ex.body.append(data, length);
    return length;
}

// Hands a success body to the parser byte by byte, running the transfer
// whenever all that has arrived is used up, so only the bytes of the last
// round are ever held.
class BodyCursor {
public:
    BodyCursor(Exchange& ex, CurlStepper& transfer) : ex_(ex), transfer_(transfer) {}

    // True once the body has ended: the transfer finished and all of it was read.
    bool at_end() {
        while (next_ >= ex_.body.size()) {
            if (transfer_.finished()) {
                ran_dry_ = true;
                return true;
            }
            ex_.body.clear();
            next_ = 0;
            transfer_.step();
        }
        return false;
    }
    [[nodiscard]] char current() const { return ex_.body[next_]; }
    void advance() { ++next_; }
    // The parser asked for more than the body held.
    [[nodiscard]] bool ran_dry() const { return ran_dry_; }

private:
    Exchange& ex_;
    CurlStepper& transfer_;
    std::size_t next_ = 0;
    bool ran_dry_ = false;
};

// The input iterator nlohmann reads from; the default one is the end.
class BodyIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    BodyIterator() = default;
    explicit BodyIterator(BodyCursor& cursor) : cursor_(&cursor) {}

    char operator*() const { return cursor_->current(); }
    BodyIterator& operator++() {
        cursor_->advance();
        return *this;
    }
    BodyIterator operator++(int) {
        BodyIterator before = *this;
        cursor_->advance();
        return before;
    }
    bool operator==(const BodyIterator& other) const { return ended() == other.ended(); }

private:
    [[nodiscard]] bool ended() const { return cursor_ == nullptr || cursor_->at_end(); }
    BodyCursor* cursor_ = nullptr;
};

std::string describe(CURLcode code, const char* detail) {
    if (detail != nullptr && detail[0] != '\0') return detail;
    return curl_easy_strerror(code);
}

// Whether a text is the service's own error object ({"error": …}).
const Json* error_member(const std::optional<Json>& parsed) {
    if (!parsed || !parsed->is_object()) return nullptr;
    const auto it = parsed->find("error");
    return it == parsed->end() ? nullptr : &*it;
}

Failure error_status(long status, const std::string& url, const std::string& text) {
    const std::string code = std::to_string(status);
    const std::optional<Json> parsed = parse_json(text);
    if (const Json* message = error_member(parsed)) {
        return fail(FailureKind::refused,
                    code + ": " + cut_text(message->is_string() ? message->get<std::string>() : text, kErrorTextBytes));
    }
    return fail(FailureKind::refused, "HTTP " + code + " from " + url + ": " + cut_text(text, kErrorTextBytes));
}

// The request never left: nothing can have moved.
Failure unreachable_at(const std::string& url, const std::string& why) {
    return fail(FailureKind::unreachable, url + " unreachable: " + why);
}

// A gateway's word that the service behind it did not answer properly: it
// says nothing of what the service did with the request.
bool gateway_failure(long status, const std::string& text) {
    return (status == 502 || status == 504) && error_member(parse_json(text)) == nullptr;
}

// The request went out and no whole answer of the service's came back. A call
// that moves nothing keeps its usual failure; one that moves value says that
// the service may have acted on it.
Failure answer_lost(Failure usual, const std::string& why, const AtStake* at_stake) {
    if (at_stake == nullptr) return usual;
    return fail(FailureKind::outcome_unknown, at_stake->service + " took the request but did not answer (" + why +
                                                  "): " + at_stake->value + " may have gone through \xE2\x80\x94 " +
                                                  at_stake->check);
}

// Whether any byte of the current hop's request was handed to the
// connection: libcurl counts the bytes of every request it sent in one
// transfer, redirect hops included, so only bytes past the last followed
// redirect's count are this hop's. Nothing handed over means the service
// cannot have seen it (refused, not resolved, TLS, a redirect not taken).
bool request_went_out(const Exchange& ex) {
    long sent = 0;
    curl_easy_getinfo(ex.curl, CURLINFO_REQUEST_SIZE, &sent);
    return sent > ex.sent_before_hop;
}

// A reply that stopped arriving: at the limit that is a time-out, otherwise
// what came is not a reply.
FailureKind cut_short_kind(CURLcode code) {
    return code == CURLE_OPERATION_TIMEDOUT ? FailureKind::timeout : FailureKind::bad_reply;
}

std::string too_large_text(const std::string& url) {
    return "bad JSON from " + url + ": reply larger than " + std::to_string(kSuccessBodyCap >> 20) + " MiB";
}

// Sets every option of one request. False when libcurl refuses an option
// (only on allocation failure or a build without HTTP).
bool configure(CURL* curl, std::string_view method, const std::string& url,
               const std::optional<std::string>& body, const curl_slist* headers,
               std::chrono::milliseconds limit, Exchange& ex, char* error_text) {
    bool ok = true;
    const auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(curl, option, value) == CURLE_OK; };
    set(CURLOPT_ERRORBUFFER, error_text);
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    // libcurl reads 0 as "no limit"; a request here always has one.
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::chrono::milliseconds::rep>(limit.count(), 1)));
    set(CURLOPT_FOLLOWLOCATION, ex.follows ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    // Only HTTP(S), also after a redirect: a service must not steer us to file:// or the like.
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_USERAGENT, "VeskWallet/" VESK_VERSION);
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_HEADERDATA, &ex);
    set(CURLOPT_WRITEFUNCTION, on_body);
    set(CURLOPT_WRITEDATA, &ex);
    if (method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else {
        if (method == "DELETE") set(CURLOPT_CUSTOMREQUEST, "DELETE");
        if (method == "POST" || body) {
            // Sent from the caller's buffer as it is: no copy, no re-encoding.
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
            set(CURLOPT_POSTFIELDS, body ? body->data() : "");
        }
    }
    return ok;
}

}  // namespace

CmdResult ok_or_api_error(Json value) {
    if (value.is_object()) {
        if (const auto it = value.find("error"); it != value.end()) {
            return fail(FailureKind::refused, it->is_string() ? it->get<std::string>() : std::string("unknown error"));
        }
    }
    return value;
}

namespace {

// One origin as libcurl reads it: scheme, host and port (the scheme's
// default when none is written); nothing when the URL does not parse.
std::optional<std::string> origin_of(const std::string& url) {
    CURLU* handle = curl_url();
    if (handle == nullptr) return std::nullopt;
    std::optional<std::string> out;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            std::string joined = std::string(scheme) + "://" + host + ":" + port;
            for (char& c : joined) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            out = std::move(joined);
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(handle);
    return out;
}

// One request on a fresh connection. With `redirect_to` given, redirects are
// not followed: a 3xx reply naming a target ends the exchange with the
// target's absolute URL there, and the caller decides.
CmdResult exchange_once(std::string_view method, const std::string& url, const std::optional<std::string>& body,
                        const std::optional<std::string>& signature, std::chrono::milliseconds limit,
                        const AtStake* at_stake, std::string* redirect_to) {
    CurlEasy curl = new_curl_easy();
    if (!curl) return unreachable_at(url, "could not create an HTTP client");

    CurlHeaders headers;
    bool headers_ok = append_header(headers, "Accept: application/json") && append_header(headers, "Expect:");
    if (signature) headers_ok = headers_ok && append_header(headers, ("X-Sig: " + *signature).c_str());
    // Without a body there is no Content-Type; an empty value stops libcurl adding its form type.
    headers_ok = headers_ok && append_header(headers, body ? "Content-Type: application/json" : "Content-Type:");
    if (!headers_ok) return unreachable_at(url, "out of memory");

    Exchange ex;
    ex.follows = redirect_to == nullptr;
    ex.curl = curl.get();
    char error_text[CURL_ERROR_SIZE] = {};
    if (!configure(curl.get(), method, url, body, headers.get(), limit, ex, error_text)) {
        return unreachable_at(url, describe(CURLE_FAILED_INIT, error_text));
    }

    // Removed from its driver (which abandons an unfinished transfer) before
    // the easy handle is freed.
    CurlStepper transfer(curl.get());
    if (!transfer.valid()) return unreachable_at(url, describe(CURLE_FAILED_INIT, error_text));
    while (!ex.final_headers && transfer.step()) {
    }
    if (!ex.final_headers && transfer.result() != CURLE_OK) {
        const std::string why = describe(transfer.result(), error_text);
        if (!request_went_out(ex)) return unreachable_at(url, why);
        // Sent, and no answer came: the time limit, a reset, an empty reply.
        return answer_lost(fail(FailureKind::timeout, url + " unreachable: " + why), why, at_stake);
    }
    long status = ex.final_status;
    if (!ex.final_headers) curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);

    if (redirect_to != nullptr && status >= 300 && status < 400) {
        const char* target = nullptr;
        if (curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target != nullptr) {
            *redirect_to = target;
            return Json(nullptr);
        }
    }

    if (status >= 400) {
        while (transfer.step()) {
        }
        // A body that was cut off or outgrew the cap counts as empty.
        const bool readable = transfer.result() == CURLE_OK && !ex.body_dropped;
        const std::string text = readable ? utf8_lossy(ex.body) : std::string();
        Failure refused = error_status(status, url, text);
        if (gateway_failure(status, text)) return answer_lost(std::move(refused), "HTTP " + std::to_string(status), at_stake);
        return refused;
    }

    // From here on the service said yes (a success status): a reply that is
    // not whole JSON leaves a value-moving call's outcome open.
    BodyCursor cursor(ex, transfer);
    JsonParse parsed = parse_json_bounded(BodyIterator(cursor), BodyIterator());
    if (ex.body_too_large) return answer_lost(fail(FailureKind::bad_reply, too_large_text(url)), "reply too large", at_stake);
    const CURLcode code = transfer.result();
    if (parsed.value) {
        if (code == CURLE_OK) return ok_or_api_error(std::move(*parsed.value));
        // The value was whole but the transfer still failed afterwards.
        const std::string why = describe(code, error_text);
        return answer_lost(fail(cut_short_kind(code), "bad JSON from " + url + ": " + why), why, at_stake);
    }
    if (!parsed.over_limit && cursor.ran_dry() && code != CURLE_OK) {
        // The body stopped arriving (the limit, a reset): the client's reason alone.
        const std::string why = describe(code, error_text);
        return answer_lost(fail(cut_short_kind(code), "bad JSON from " + url + ": " + why), why, at_stake);
    }
    // A reply may carry credentials: the parser's excerpt of it is left out.
    return answer_lost(fail(FailureKind::bad_reply,
                            "bad JSON from " + url + ": Failed to read JSON: " + without_quoted_input(std::move(parsed.fault))),
                       "the reply is not JSON", at_stake);
}

}  // namespace

CmdResult http_json(std::string_view method, const std::string& url,
                    const std::optional<std::string>& body,
                    const std::optional<std::string>& signature,
                    std::chrono::milliseconds limit, const AtStake* at_stake) {
    if (method != "GET" && method != "POST" && method != "DELETE") {
        return fail(FailureKind::bad_input, "unsupported method " + std::string(method));
    }
    // libcurl reads the URL as a C string; one with a NUL inside would be cut short.
    if (url.find('\0') != std::string::npos) return unreachable_at(url, "URL contains a NUL byte");
    if (!signature) return exchange_once(method, url, body, signature, limit, at_stake, nullptr);

    // A signed body and its signature go to the origin they were made for and
    // nowhere else: redirects are followed here, and only within that origin.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    const std::optional<std::string> origin = origin_of(url);
    std::string current = url;
    for (long hops = 0;; ++hops) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return unreachable_at(url, "time limit reached while following redirects");
        std::string target;
        CmdResult reply = exchange_once(method, current, body, signature, left, at_stake, &target);
        if (target.empty()) return reply;
        if (hops == kMaxRedirects) return unreachable_at(url, "more than " + std::to_string(kMaxRedirects) + " redirects");
        if (!origin || origin_of(target) != origin) {
            return unreachable_at(url, "a signed request is not sent on to another host (redirect to " +
                                           cut_text(target, kErrorTextBytes) + ")");
        }
        current = std::move(target);
    }
}

namespace {

class CurlHttpClient final : public HttpClient {
public:
    [[nodiscard]] CmdResult request(const HttpRequest& r) const override {
        return http_json(r.method, r.url, r.body, r.signature, r.limit, r.at_stake);
    }
};

}  // namespace

const HttpClient& system_http_client() {
    static const CurlHttpClient client;
    return client;
}

}  // namespace vesk
