// Owning wrappers for libcurl's C handles, so every early return frees them.
#pragma once

#include <memory>

#include <curl/curl.h>

namespace vesk {

struct CurlEasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlHeaders = std::unique_ptr<curl_slist, CurlListDeleter>;

/// A fresh easy handle; the library's global set-up runs once, before the first.
/// Null only when libcurl cannot allocate.
CurlEasy new_curl_easy();

/// Appends one header line; false when libcurl cannot allocate.
bool append_header(CurlHeaders& list, const char* line);

}  // namespace vesk
