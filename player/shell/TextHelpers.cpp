// Text conversion into fixed buffers and the debug trace.
#include "player/shell/TextHelpers.h"

#include "platform/system/DebugChannel.h"
#include "platform/system/TextConversion.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

// The whole text is converted before the size check: with iCapacity 259, a result of 259 bytes
// needs 260 with its terminator and is refused, leaving pOut untouched.
bool WideToNarrow(const wchar_t* pIn, char* pOut, int iCapacity) {
    if (!pIn || !pOut || iCapacity <= 0) return false;
    const std::string szText = platform::wideToUtf8(pIn);
    if (szText.size() + 1 > static_cast<std::size_t>(iCapacity)) return false;
    std::memcpy(pOut, szText.c_str(), szText.size() + 1);
    return true;
}

bool NarrowToWide(const char* pIn, wchar_t* pOut, int iCapacity) {
    if (!pIn || !pOut || iCapacity <= 0) return false;
    const std::wstring szText = platform::utf8ToWide(pIn);
    if (szText.size() + 1 > static_cast<std::size_t>(iCapacity)) return false;
    std::wmemcpy(pOut, szText.c_str(), szText.size() + 1);
    return true;
}

void DebugTrace(const char* pFormat, ...) {
    // Checked first, so with the channel off nothing is formatted.
    if (!pFormat || !platform::debugEnabled()) return;
    char szBuffer[10240];
    va_list args;
    va_start(args, pFormat);
    // vsnprintf cuts longer output to fit the buffer; a negative result, an encoding error, sends
    // nothing.
    const int iLength = std::vsnprintf(szBuffer, sizeof(szBuffer), pFormat, args);
    va_end(args);
    if (iLength < 0) return;
    platform::debugOutput(szBuffer);
}
