// The command text and the received hand-off record on arbitrary bytes: every parsed request
// has terminated text fields and travels through the record unchanged.
#include "player/shell/HandOffRecord.h"
#include "player/shell/StartUp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    PlayRequest request;
    ParseHandOffRecord(pData, nSize, &request);

    const std::string szText(reinterpret_cast<const char*>(pData), nSize);
    ParseCmd(szText.c_str(), &request);
    if (strnlen(request.Addr, sizeof(request.Addr)) == sizeof(request.Addr) ||
        strnlen(request.ConfID, sizeof(request.ConfID)) == sizeof(request.ConfID) ||
        strnlen(request.FileName, sizeof(request.FileName)) == sizeof(request.FileName))
        std::abort();
    const HandOffRecord record = BuildHandOffRecord(request);
    PlayRequest back;
    if (!ParseHandOffRecord(record.data(), record.size(), &back) || back.PlayType != request.PlayType ||
        back.UniType != request.UniType || std::strcmp(back.Addr, request.Addr) != 0 ||
        std::strcmp(back.ConfID, request.ConfID) != 0 || std::strcmp(back.FileName, request.FileName) != 0)
        std::abort();
    return 0;
}
