#include "net/http_stream.hpp"

namespace vesk {

namespace {

// An upper bound on one wait; libcurl shortens it to its own next deadline
// (the overall time limit among them), so this only caps idle polling.
constexpr int kPollMs = 1000;

}  // namespace

CurlStepper::CurlStepper(CURL* easy) : easy_(easy), multi_(curl_multi_init()) {
    if (multi_ != nullptr && easy_ != nullptr) added_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
    if (!valid()) finish(CURLE_FAILED_INIT);
}

CurlStepper::~CurlStepper() {
    // Removing an unfinished transfer abandons it and closes its connection.
    if (added_) curl_multi_remove_handle(multi_, easy_);
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
}

void CurlStepper::finish(CURLcode code) {
    finished_ = true;
    result_ = code;
}

bool CurlStepper::step() {
    if (finished_) return false;
    // Wait before each round but the first, never after one: what a round
    // delivered is handed back to the caller at once.
    if (performed_ && curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
        finish(CURLE_OUT_OF_MEMORY);
        return false;
    }
    performed_ = true;
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
        finish(CURLE_OUT_OF_MEMORY);
        return false;
    }
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
            finish(message->data.result);
            return false;
        }
    }
    if (running == 0) {
        // Not reported as done, yet nothing runs: treat as a failed set-up.
        finish(CURLE_FAILED_INIT);
        return false;
    }
    return true;
}

}  // namespace vesk
