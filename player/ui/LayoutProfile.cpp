// Reading the display styles of config.ini.
#include "player/ui/LayoutProfile.h"

#include <algorithm>
#include <cstdio>

#include "platform/system/Profile.h"
#include "player/shell/CLog.h"

namespace {

constexpr int MAX_LAYOUT_COUNT = 9;

}  // namespace

std::string ProfileSection(const char* pFormat, int nValue) {
    char szSection[32];
    // A section name longer than 31 bytes is cut.
    std::snprintf(szSection, sizeof(szSection), pFormat, nValue);
    return szSection;
}

int ReadLayoutCount(const std::string& szSection) {
    // The file is found relative to the working directory. A Count of 12 is logged and read as 9,
    // and a Count of -1 as 0.
    const int nCount = platform::profileInt("./config.ini", szSection, "Count", 0);
    const int nClamped = std::clamp(nCount, 0, MAX_LAYOUT_COUNT);
    if (nClamped != nCount)
        CLog::Print(CLog::GetInstance(), 1, "ReadLayoutCount, Count %d of [%s] outside 0 to 9, taken as %d", nCount,
                    szSection.c_str(), nClamped);
    return nClamped;
}

int ReadLayoutIndex(const std::string& szSection, int k) {
    // k = 1 reads the key index1; neither k nor the value read is limited here.
    return platform::profileInt("./config.ini", szSection, "index" + std::to_string(k), 0);
}
