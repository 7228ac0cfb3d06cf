// Runs one libcurl transfer a step at a time, so the caller can consume the
// reply while it arrives instead of waiting for all of it.
#pragma once

#include <curl/curl.h>

namespace vesk {

class CurlStepper {
public:
    /// Takes a fully configured easy handle, which must outlive the stepper.
    explicit CurlStepper(CURL* easy);
    ~CurlStepper();
    CurlStepper(const CurlStepper&) = delete;
    CurlStepper& operator=(const CurlStepper&) = delete;

    /// False when libcurl could not set the transfer up.
    [[nodiscard]] bool valid() const { return multi_ != nullptr && added_; }

    /// Lets the transfer move on once, first waiting (briefly) for its socket
    /// unless this is the first round. False once the transfer has finished.
    bool step();

    [[nodiscard]] bool finished() const { return finished_; }
    /// The transfer's outcome; meaningful once finished().
    [[nodiscard]] CURLcode result() const { return result_; }

private:
    void finish(CURLcode code);

    CURL* easy_;
    CURLM* multi_;
    bool added_ = false;
    bool performed_ = false;
    bool finished_ = false;
    CURLcode result_ = CURLE_OK;
};

}  // namespace vesk
