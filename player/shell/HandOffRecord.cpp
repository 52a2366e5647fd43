// Building and reading the hand-off record byte by byte, independent of the host's layout.
#include "player/shell/HandOffRecord.h"

#include "player/shell/CLog.h"

#include <cstdint>
#include <cstring>

namespace {

// The offsets follow from the PlayRequest field sizes laid end to end: Addr at 4 plus 16 gives 20
// for ConfID, 20 plus 64 gives 84 for FileName, 84 plus 512 gives 596 for UniType, and 596 plus 4
// gives 600, the record size.
constexpr std::size_t OFFSET_PLAY_TYPE = 0;
constexpr std::size_t OFFSET_ADDR = 4;
constexpr std::size_t OFFSET_CONF_ID = 20;
constexpr std::size_t OFFSET_FILE_NAME = 84;
constexpr std::size_t OFFSET_UNI_TYPE = 596;

// Lowest byte first, whatever the host's order: 4 is written as 04 00 00 00, and -1 as FF FF FF
// FF.
void PutInt32(unsigned char* pOut, int iValue) {
    const auto nValue = static_cast<std::uint32_t>(iValue);
    for (int i = 0; i < 4; ++i) pOut[i] = static_cast<unsigned char>(nValue >> (8 * i));
}

// Puts together the four bytes that PutInt32 wrote, so FF FF FF FF comes back as -1.
int GetInt32(const unsigned char* pIn) {
    std::uint32_t nValue = 0;
    for (int i = 0; i < 4; ++i) nValue |= std::uint32_t(pIn[i]) << (8 * i);
    return static_cast<int>(nValue);
}

// Copies a text field up to its terminator, at most nSize - 1 bytes; the rest stays zero.
void PutText(unsigned char* pOut, const char* pText, std::size_t nSize) {
    // The record starts zeroed, and stopping one byte short of the field keeps a terminator in it,
    // even when Addr's text is 16 bytes or longer.
    std::memcpy(pOut, pText, strnlen(pText, nSize - 1));
}

// Takes the whole field, then forces the last byte to NUL, so a sender that filled the field is
// cut to nSize - 1 bytes.
void GetText(char* pOut, const unsigned char* pIn, std::size_t nSize) {
    std::memcpy(pOut, pIn, nSize);
    pOut[nSize - 1] = '\0';
}

}  // namespace

HandOffRecord BuildHandOffRecord(const PlayRequest& request) {
    HandOffRecord record{};
    PutInt32(&record[OFFSET_PLAY_TYPE], request.PlayType);
    PutText(&record[OFFSET_ADDR], request.Addr, sizeof(request.Addr));
    PutText(&record[OFFSET_CONF_ID], request.ConfID, sizeof(request.ConfID));
    PutText(&record[OFFSET_FILE_NAME], request.FileName, sizeof(request.FileName));
    PutInt32(&record[OFFSET_UNI_TYPE], request.UniType);
    return record;
}

bool ParseHandOffRecord(const void* pData, std::size_t nSize, PlayRequest* pRequest) {
    if (!pData || nSize != HANDOFF_RECORD_SIZE) {
        CLog::Print(CLog::GetInstance(), 1, "WM_COPYDATA, cbData is %zu, not %zu, refused", nSize,
                    HANDOFF_RECORD_SIZE);
        return false;
    }
    const auto* pRecord = static_cast<const unsigned char*>(pData);
    pRequest->PlayType = GetInt32(pRecord + OFFSET_PLAY_TYPE);
    GetText(pRequest->Addr, pRecord + OFFSET_ADDR, sizeof(pRequest->Addr));
    GetText(pRequest->ConfID, pRecord + OFFSET_CONF_ID, sizeof(pRequest->ConfID));
    GetText(pRequest->FileName, pRecord + OFFSET_FILE_NAME, sizeof(pRequest->FileName));
    pRequest->UniType = GetInt32(pRecord + OFFSET_UNI_TYPE);
    return true;
}
