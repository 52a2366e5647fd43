// Command parsing, hand-off, instance test and working directory.
#include "player/shell/StartUp.h"

#include "platform/messaging/TitleSocket.h"
#include "platform/system/ProgramFolder.h"
#include "player/shell/CLog.h"
#include "player/shell/HandOffRecord.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// atoi's reading (leading blanks, a sign, digits; anything else ends it), without its
// undefined overflow: out-of-range values are clamped.
int AtoiField(const char* pField, std::size_t nLen) {
    // The field has no terminator where it ends, because a '#' or more text follows it, so it is
    // copied out to give strtol its end; in 12#x, field 1 of length 2 reads as 12.
    const std::string szField(pField, nLen);
    const long nValue = std::strtol(szField.c_str(), nullptr, 10);
    // strtol saturates at the range of long, and where long is wider than int these checks bring
    // the value into int: 99999999999 becomes INT_MAX.
    if (nValue > INT_MAX) return INT_MAX;
    if (nValue < INT_MIN) return INT_MIN;
    return static_cast<int>(nValue);
}

// A field (numbered from 1) longer than nMax is left out; says so.
bool FieldFits(int iField, std::size_t nLen, std::size_t nMax) {
    if (nLen <= nMax) return true;
    CLog::Print(CLog::GetInstance(), 1, "ProcessCmd, Field %d is %zu bytes, more than %zu, ignored", iField, nLen,
                nMax);
    return false;
}

// Copies a field into its text member when it fits with its terminator.
void CopyField(char* pOut, std::size_t nCapacity, const char* pField, std::size_t nLen, int iField) {
    if (!FieldFits(iField, nLen, nCapacity - 1)) return;
    std::memcpy(pOut, pField, nLen);
    pOut[nLen] = '\0';
}

}  // namespace

void ParseCmd(const char* pCmd, PlayRequest* pRequest) {
    // The clearing is what leaves skipped, missing or oversized fields empty, or 0 for a number.
    std::memset(pRequest, 0, sizeof(*pRequest));
    if (!std::strchr(pCmd, '#')) {
        pRequest->PlayType = 4;
        // Here the only limit is FileName's 511 bytes, not MAX_CMD_FIELD_LEN.
        CopyField(pRequest->FileName, sizeof(pRequest->FileName), pCmd, std::strlen(pCmd), 1);
        return;
    }
    const char* pNext = pCmd;
    for (int iField = 1; iField <= 5; ++iField) {
        while (*pNext == '#') ++pNext;
        if (!*pNext) break;
        const char* pEnd = std::strchr(pNext, '#');
        const std::size_t nLen = pEnd ? static_cast<std::size_t>(pEnd - pNext) : std::strlen(pNext);
        const char* pField = pNext;
        // pNext moves past the field before the size check, so an oversized field is skipped and
        // the next field still lands in its own slot.
        pNext += nLen;
        if (!FieldFits(iField, nLen, MAX_CMD_FIELD_LEN)) continue;
        switch (iField) {
        case 1: pRequest->PlayType = AtoiField(pField, nLen); break;
        case 2: CopyField(pRequest->Addr, sizeof(pRequest->Addr), pField, nLen, iField); break;
        case 3: CopyField(pRequest->ConfID, sizeof(pRequest->ConfID), pField, nLen, iField); break;
        case 4: CopyField(pRequest->FileName, sizeof(pRequest->FileName), pField, nLen, iField); break;
        case 5: pRequest->UniType = AtoiField(pField, nLen); break;
        }
    }
}

bool ProcessCmd(const char* pCmd, PlayRequest* pRequest) {
    CLog* pLog = CLog::GetInstance();
    CLog::Print(pLog, 1, "Enter ProcessCmd: CMD is %s", pCmd);
    ParseCmd(pCmd, pRequest);
    // The record is built before it is known whether an instance runs; when no window is found it
    // is not sent.
    const HandOffRecord record = BuildHandOffRecord(*pRequest);
    switch (platform::sendCopyData(PLAYER_WINDOW_TITLE, HANDOFF_RECORD_TAG, std::as_bytes(std::span(record)),
                                   std::chrono::milliseconds(HANDOFF_WAIT_MS))) {
    // With no window found, false lets main go on to the instance test and start a player itself
    // with this request.
    case platform::CopyDataResult::NoWindow:
        CLog::Print(pLog, 1, "Exit ProcessCmd: Not Find Corvisto");
        return false;
    case platform::CopyDataResult::Failed:
        CLog::Print(pLog, 1, "ProcessCmd, Send WM_COPYDATA failed, the receiver closed the connection");
        return false;
    case platform::CopyDataResult::Unanswered:
        CLog::Print(pLog, 1, "ProcessCmd, WM_COPYDATA sent, the receiver closed the connection without handling it");
        break;
    case platform::CopyDataResult::TimedOut:
        CLog::Print(pLog, 1, "ProcessCmd, WM_COPYDATA not handled within %d ms", HANDOFF_WAIT_MS);
        break;
    case platform::CopyDataResult::Handled:
        break;
    }
    CLog::Print(pLog, 1, "Exit ProcessCmd: Send WM_COPYDATA");
    return true;
}

bool IsRunning() {
    CLog* pLog = CLog::GetInstance();
    CLog::Print(pLog, 1, "Enter IsRunning");
    const bool bFound = platform::findWindowByTitle(PLAYER_WINDOW_TITLE);
    CLog::Print(pLog, 1, bFound ? "Exit IsRunning: Find Corvisto" : "Exit IsRunning: Not Find Corvisto");
    return bFound;
}

bool SetWorkDirToExeDir() {
    const std::string szFolder = platform::programFolder();
    if (chdir(szFolder.c_str()) != 0)
        CLog::Print(CLog::GetInstance(), 1, "SetWorkDirToExeDir, chdir %s failed, errno %d", szFolder.c_str(), errno);
    // A failed chdir leaves the directory the process started in; the caller gets true either way.
    return true;
}
