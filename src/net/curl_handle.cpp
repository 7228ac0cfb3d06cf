#include "net/curl_handle.hpp"

#include <mutex>

namespace vesk {

CurlEasy new_curl_easy() {
    // curl_global_init is not thread-safe; do it once, before any handle exists.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return CurlEasy(curl_easy_init());
}

bool append_header(CurlHeaders& list, const char* line) {
    curl_slist* grown = curl_slist_append(list.get(), line);
    if (grown == nullptr) return false;
    (void)list.release();  // curl_slist_append returns the same head (or a new one for an empty list)
    list.reset(grown);
    return true;
}

}  // namespace vesk
