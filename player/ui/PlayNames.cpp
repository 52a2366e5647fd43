// The names of what plays, cut out of the request's file name or path.
#include "player/ui/PlayNames.h"

#include <cstdio>
#include <cstring>

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

void FolderOfFile(const char* pFileName, char* pOut, std::size_t nOutSize) {
    const int nLen = static_cast<int>(std::strlen(pFileName));
    int nLast = -1, nBefore = -1;
    // Scanning from 1 ignores a leading separator: "/a/b/c.mp4" gives "b", "/a/c.mp4" gives "a",
    // and "/c.mp4" gives "c.mp4".
    for (int i = 1; i < nLen; ++i) {
        if (!IsSeparator(pFileName[i])) continue;
        nBefore = nLast;
        nLast = i;
    }
    int nBegin = 0, nEnd = nLen;
    if (nLast < 0) {
        nBegin = nLen > 0 && IsSeparator(pFileName[0]) ? 1 : 0;
    } else {
        nBegin = nBefore < 0 ? 1 : nBefore + 1;
        nEnd = nLast;
    }
    std::snprintf(pOut, nOutSize, "%.*s", nEnd - nBegin, pFileName + nBegin);
}

const char* CourseOfPath(const char* pPath) {
    // "/x/y" gives "y" and "/x" gives "x". The result points into pPath, and an empty path is
    // returned as it is.
    for (const char* p = pPath + (*pPath ? 1 : 0); *p; ++p)
        if (IsSeparator(*p)) return p + 1;
    return IsSeparator(*pPath) ? pPath + 1 : pPath;
}

void FormatInfo(char (&szInfo)[256], const char* pLabel, const char* pName) {
    // snprintf gives the length the whole text would need, so a result under 256 means nothing was
    // cut.
    if (std::snprintf(szInfo, sizeof(szInfo), "%s%s", pLabel, pName) < static_cast<int>(sizeof(szInfo))) return;
    std::size_t nLen = sizeof(szInfo) - 1;
    while (nLen > 0 && (static_cast<unsigned char>(szInfo[nLen]) & 0xC0) == 0x80) --nLen;
    szInfo[nLen] = '\0';
}
