// The hand-off record a running player receives from a second start, on arbitrary bytes: the
// input read as a whole record and also padded or cut to the record's 600 bytes, so that every
// input reaches the field reader. A parsed request has terminated text fields, survives being
// built into a record and read back unchanged, and its file name is safe to build the local
// course's clip paths from, as a local hand-off does.
#include "player/course/CMp4Reader.h"
#include "player/shell/CLog.h"
#include "player/shell/HandOffRecord.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    static const bool bQuiet = [] {
        CLog::GetInstance()->SetLevel(2);  // the reader logs at level 1: keep the disk out of it
        return true;
    }();
    (void)bQuiet;
    PlayRequest request{};
    ParseHandOffRecord(pData, nSize, &request);

    HandOffRecord received{};
    std::memcpy(received.data(), pData, std::min(nSize, received.size()));
    if (!ParseHandOffRecord(received.data(), received.size(), &request)) std::abort();
    if (strnlen(request.Addr, sizeof(request.Addr)) == sizeof(request.Addr) ||
        strnlen(request.ConfID, sizeof(request.ConfID)) == sizeof(request.ConfID) ||
        strnlen(request.FileName, sizeof(request.FileName)) == sizeof(request.FileName))
        std::abort();

    const HandOffRecord record = BuildHandOffRecord(request);
    PlayRequest back{};
    if (!ParseHandOffRecord(record.data(), record.size(), &back) || back.PlayType != request.PlayType ||
        back.UniType != request.UniType || std::strcmp(back.Addr, request.Addr) != 0 ||
        std::strcmp(back.ConfID, request.ConfID) != 0 || std::strcmp(back.FileName, request.FileName) != 0)
        std::abort();

    CMp4Reader reader;
    char szPath[512];
    if (reader.SetMp4Info(request.FileName, 0, 1) && reader.GenFileName(szPath) &&
        strnlen(szPath, sizeof(szPath)) == sizeof(szPath))
        std::abort();
    return 0;
}
