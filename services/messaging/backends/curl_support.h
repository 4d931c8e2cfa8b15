// What the mail and web-service back-ends share of libcurl: the one global
// initialisation, owned handles, and the progress callback that ends a
// transfer once the back-end's abort switch is set.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace notifex::curl {

inline void InitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// CURLOPT_XFERINFOFUNCTION with the switch (a const std::atomic<int>*) as its data.
inline int AbortCheck(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* abort = static_cast<const std::atomic<int>*>(user);
    return abort && abort->load() != 0 ? 1 : 0;
}

// The progress callback wired to the switch; libcurl calls it at least once a second.
inline void WatchAbort(CURL* curl, const std::atomic<int>* abort) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &AbortCheck);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, abort);
}

}  // namespace notifex::curl
