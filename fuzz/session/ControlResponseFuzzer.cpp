// The control connection's response head and every response parser on arbitrary text; the
// stored SessionId must stay a terminated text of its field.
#include "player/session/CManager.h"
#include "player/shell/CLog.h"
#include "tests/support/CManagerTestAccess.h"

#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    static CManager* pManager = [] {
        CLog::GetInstance()->SetLevel(2);  // the parsers log at level 1: keep the disk out of it
        return CManager::GetInstance();
    }();
    CManagerTestAccess access(pManager);
    std::strcpy(access.ConfID(), "1024");
    access.UniType() = 4;

    const std::string szText(reinterpret_cast<const char*>(pData), nSize);
    int nMsgCode = 0, nReturnCode = 0;
    tinyxml2::XMLElement* pMsgBody = nullptr;
    pManager->ParseResponseHead(szText.c_str(), nMsgCode, nReturnCode, pMsgBody);
    pManager->CheckLoginResp(szText.c_str(), 34100);
    pManager->CheckStartPlayResp(szText.c_str(), 35105);
    pManager->AnalysisConfParamResp(szText.c_str());
    pManager->AnalysisLiveServerDataPortResp(szText.c_str());
    pManager->AnalysisVodServerDataPortResp(szText.c_str());
    pManager->AnalysisVodFileInfoResp(szText.c_str());
    if (strnlen(access.SessionId(), sizeof(access.SessionId())) >= sizeof(access.SessionId())) std::abort();
    return 0;
}
