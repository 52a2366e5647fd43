// The engine's debug lines.
#include "engine/EngineTrace.h"

#include "platform/system/DebugChannel.h"

#include <cstdarg>
#include <cstdio>
#include <string>

void EngineTrace(const char* pszFormat, ...) {
    // Returns before any formatting when the debug channel is off, so a disabled trace costs only
    // this check.
    if (!platform::debugEnabled()) return;
    char szLine[1024];
    va_list args;
    va_start(args, pszFormat);
    const int iLen = std::vsnprintf(szLine, sizeof szLine, pszFormat, args);
    va_end(args);
    if (iLen < 0) return;
    // vsnprintf returns the length the whole line would have had, so a 1500-character line yields
    // 1500 here and only the 1023 bytes that fit before the terminator are passed on.
    platform::debugOutput(std::string_view(szLine, iLen < static_cast<int>(sizeof szLine) ? iLen : sizeof szLine - 1));
}
