// HTTP POST of the web-control requests over the libcurl easy interface. No state: each
// call uses a fresh handle.
#pragma once

#include <string>

class CWebClient {
public:
    // Posts pBody to pUrl, collecting the answer into szResponse. Returns 1 when the transfer
    // completed, 0 on a transfer error (no connection within 1 s, more than 1 s in all, or an
    // answer beyond 1 MiB), 2 when no handle could be made.
    static int Post(const char* pUrl, const char* pBody, std::string& szResponse);
};
