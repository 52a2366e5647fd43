// Decoding the player's links and file: URIs into command text.
#include "player/shell/CommandLink.h"

#include "platform/system/TextConversion.h"
#include "player/shell/CLog.h"

#include <strings.h>

#include <cstring>
#include <string_view>

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes szIn; false on a '%' without two hex digits after it or an escaped NUL.
bool PercentDecode(std::string_view szIn, std::string& szOut) {
    szOut.clear();
    for (std::size_t i = 0; i < szIn.size(); ++i) {
        if (szIn[i] != '%') {
            szOut += szIn[i];
            continue;
        }
        const int iHigh = i + 2 < szIn.size() ? HexValue(szIn[i + 1]) : -1;
        const int iLow = iHigh >= 0 ? HexValue(szIn[i + 2]) : -1;
        if (iLow < 0 || (iHigh == 0 && iLow == 0)) return false;
        szOut += static_cast<char>(iHigh * 16 + iLow);
        i += 2;
    }
    return true;
}

bool StartsWithNoCase(std::string_view szText, const char* pPrefix) {
    const std::size_t nLen = std::strlen(pPrefix);
    return szText.size() >= nLen && strncasecmp(szText.data(), pPrefix, nLen) == 0;
}

// The encoded part of a link, or false when pArg is no link. bLocal: a file: URI, whose rest
// must be a local absolute path.
bool LinkBody(std::string_view szArg, std::string_view& szBody, bool& bLocal) {
    bLocal = false;
    if (StartsWithNoCase(szArg, "corvisto://")) {
        szBody = szArg.substr(11);
        if (!szBody.empty() && szBody.back() == '/') szBody.remove_suffix(1);
        return true;
    }
    if (StartsWithNoCase(szArg, "corvisto:")) {
        szBody = szArg.substr(9);
        return true;
    }
    if (StartsWithNoCase(szArg, "file://")) {
        szBody = szArg.substr(7);
        if (StartsWithNoCase(szBody, "localhost/")) szBody.remove_prefix(9);
        bLocal = true;
        return true;
    }
    return false;
}

}  // namespace

int DecodeCmdLink(const char* pArg, std::string& szOut) {
    std::string_view szBody;
    bool bLocal = false;
    if (!pArg || !LinkBody(pArg, szBody, bLocal)) return 0;
    std::string szText;
    if ((bLocal && (szBody.empty() || szBody.front() != '/')) || !PercentDecode(szBody, szText) ||
        !platform::isUtf8(szText)) {
        CLog::Print(CLog::GetInstance(), 1, "DecodeCmdLink, %.300s is no valid link, ignored", pArg);
        return -1;
    }
    szOut = szText;
    return 1;
}
