// The web-control transfer: POST with 1-second connect and transfer limits, no signals.
#include "player/session/CWebClient.h"

#include <curl/curl.h>

namespace {

// An answer larger than this is not a web-control answer; the transfer is aborted.
constexpr std::size_t kMaxResponseBytes = 1 << 20;

// Appends each piece that libcurl hands over to the string given as WRITEDATA; returning 0 once
// the total would pass 1 MiB makes libcurl end the transfer with a write error, which Post reports
// as 0.
size_t CollectResponse(char* pData, size_t nSize, size_t nCount, void* pUser) {
    auto* pResponse = static_cast<std::string*>(pUser);
    if (!pData || !pResponse) return static_cast<size_t>(-1);
    const size_t nBytes = nSize * nCount;
    if (pResponse->size() + nBytes > kMaxResponseBytes) return 0;
    pResponse->append(pData, nBytes);
    return nCount;
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

int CWebClient::Post(const char* pUrl, const char* pBody, std::string& szResponse) {
    // The function-local static runs curl_global_init once, on the first Post, and C++ guarantees
    // that this initialisation happens once even with several threads.
    static CurlGlobal s_Global;
    CURL* pCurl = curl_easy_init();
    if (!pCurl) return 2;
    curl_easy_setopt(pCurl, CURLOPT_URL, pUrl);
    curl_easy_setopt(pCurl, CURLOPT_POST, 1L);
    // libcurl keeps this pointer rather than a copy; that is enough here because pBody is read
    // only during curl_easy_perform, which ends before Post returns.
    curl_easy_setopt(pCurl, CURLOPT_POSTFIELDS, pBody);
    curl_easy_setopt(pCurl, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, CollectResponse);
    curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &szResponse);
    // Without NOSIGNAL, libcurl could use signals for its timeouts, which does not work on threads
    // other than the main one.
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(pCurl, CURLOPT_CONNECTTIMEOUT, 1L);
    curl_easy_setopt(pCurl, CURLOPT_TIMEOUT, 1L);
    const CURLcode result = curl_easy_perform(pCurl);
    // The handle is freed on every path after the transfer, before the result is turned into 1 or
    // 0.
    curl_easy_cleanup(pCurl);
    return result == CURLE_OK ? 1 : 0;
}
