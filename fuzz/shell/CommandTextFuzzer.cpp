// The command text, a link that carries one and the received hand-off record on arbitrary
// bytes: a decoded link is UTF-8 text without NUL and no longer than the link, and every
// parsed request has terminated text fields and travels through the record unchanged.
#include "platform/system/TextConversion.h"
#include "player/shell/CommandLink.h"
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

    std::string szText(reinterpret_cast<const char*>(pData), nSize);
    std::string szDecoded;
    if (DecodeCmdLink(szText.c_str(), szDecoded) == 1) {
        if (!platform::isUtf8(szDecoded) || szDecoded.find('\0') != std::string::npos ||
            szDecoded.size() > std::strlen(szText.c_str()))
            std::abort();
        szText = szDecoded;
    }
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
