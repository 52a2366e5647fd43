// The web-control requests: camera commands, the merge-mode query and the layout direction,
// posted to the media server's web endpoint.
#include "player/session/CManager.h"

#include "player/session/CWebClient.h"
#include "player/shell/CFuncTracer.h"
#include "player/shell/CLog.h"

#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The media server's address from m_szAddr fills the %s. Every request in this file is posted to
// this one URL, and the message code in each body tells the requests apart.
const char* const kWebUrl = "http://%s/http/basic.action";

// The fields are filled in order as ConfID, StrmId, TiltType, Speed and CamAddr from the five
// values FormatWebRequest passes. CamAddr always gets that call's trailing 0.
const char* const kFarCtrlTemplate =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode>30005</MsgCode><ModId>Player</ModId>"
    "<SessionId>0</SessionId></MsgHead><MsgBody><TiltCtrlReq><ConfID type=\"string\">%s</ConfID>"
    "<StrmId type=\"int\">%d</StrmId><TiltType type=\"int\">%d</TiltType><Speed type=\"int\">%d</Speed>"
    "<CamAddr type=\"int\">%d</CamAddr></TiltCtrlReq></MsgBody></ReqMsg>";

// This template takes only the conference ID. snprintf still evaluates the three zeros and the
// trailing 0 that FormatWebRequest passes, then ignores them because the format uses no more
// arguments.
const char* const kMergeModeTemplate =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode>30006</MsgCode><ModId>Player</ModId>"
    "<SessionId>0</SessionId></MsgHead><MsgBody><GetMtInfoReq><ConfID type=\"string\">%s</ConfID>"
    "</GetMtInfoReq></MsgBody></ReqMsg>";

// This template takes the conference ID and the layout, so nSecond, nThird and the trailing 0 go
// unused.
const char* const kDirectLayoutTemplate =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode>30007</MsgCode><ModId>Player</ModId>"
    "<SessionId>0</SessionId></MsgHead><MsgBody><DirectCtrlReq><ConfID type=\"string\">%s</ConfID>"
    "<Layout type=\"int\">%d</Layout></DirectCtrlReq></MsgBody></ReqMsg>";

// The log lines of one response check's head tests.
struct HeadCheckTexts {
    // The six texts follow the order in which CheckWebResponseHead runs its tests, so each table
    // below must list its lines in this same order.
    const char* pNoData;
    const char* pNoRoot;
    const char* pNoMsgHead;
    const char* pNoReturnCode;
    const char* pReturnCodeEmpty;
    const char* pReturnCodeNotZero;
};

const HeadCheckTexts kFarCtrlTexts = {
    "CManager::AnalysisFarCtrl，pData is NULL",        "CManager::AnalysisFarCtrl，Root is NULL",
    "CManager::AnalysisFarCtrl，MsgHead is NULL",      "CManager::AnalysisFarCtrl，ReturnCode is NULL",
    "CManager::AnalysisFarCtrl，ReturnCode Not Content", "CManager::AnalysisFarCtrl，ReturnCode Is Not 0",
};

const HeadCheckTexts kMergeModeTexts = {
    "CManager::AnalysisMergeModeResponse，pData is NULL",
    "CManager::AnalysisMergeModeResponse，Root is NULL",
    "CManager::AnalysisMergeModeResponse，MsgHead is NULL",
    "CManager::AnalysisMergeModeResponse，ReturnCode is NULL",
    "CManager::AnalysisMergeModeResponse，ReturnCode Not Content",
    "CManager::AnalysisMergeModeResponse，ReturnCode Is Not 0",
};

// Parses the answer and checks its head: a root of any name, MsgHead, a ReturnCode of 0.
// Returns the root element, or null after logging the failed test.
tinyxml2::XMLElement* CheckWebResponseHead(CLog* pLog, const char* pData, tinyxml2::XMLDocument& doc,
                                           const HeadCheckTexts& texts) {
    // An empty answer is a text: it fails below for want of a root element.
    if (!pData) {
        CLog::Print(pLog, 1, "%s", texts.pNoData);
        return nullptr;
    }
    // The caller owns the document because the returned root points into it. That root stays valid
    // only while the document lives.
    doc.Parse(pData);
    tinyxml2::XMLElement* pRoot = doc.RootElement();
    if (!pRoot) {
        CLog::Print(pLog, 1, "%s", texts.pNoRoot);
        return nullptr;
    }
    const tinyxml2::XMLElement* pHead = pRoot->FirstChildElement("MsgHead");
    if (!pHead) {
        CLog::Print(pLog, 1, "%s", texts.pNoMsgHead);
        return nullptr;
    }
    const tinyxml2::XMLElement* pReturnCode = pHead->FirstChildElement("ReturnCode");
    if (!pReturnCode) {
        CLog::Print(pLog, 1, "%s", texts.pNoReturnCode);
        return nullptr;
    }
    if (!pReturnCode->GetText()) {
        CLog::Print(pLog, 1, "%s", texts.pReturnCodeEmpty);
        return nullptr;
    }
    // atoi reads text that isn't a number as 0, so such a code passes just like an explicit 0.
    if (std::atoi(pReturnCode->GetText()) != 0) {
        CLog::Print(pLog, 1, "%s", texts.pReturnCodeNotZero);
        return nullptr;
    }
    return pRoot;
}

}  // namespace

// Fills both buffers and fails if either was cut short. snprintf returns the length it needed, so
// a result at or above the buffer size means truncation. With a 128-byte URL buffer and the 25
// fixed characters of kWebUrl, an address of up to 102 characters fits.
bool CManager::FormatWebRequest(char* pUrl, int nUrlSize, char* pBody, int nBodySize, const char* pOperation,
                                const char* pTemplate, int nFirst, int nSecond, int nThird) {
    const int nUrlLength = std::snprintf(pUrl, nUrlSize, kWebUrl, m_szAddr);
    const int nBodyLength = std::snprintf(pBody, nBodySize, pTemplate, m_szConfID, nFirst, nSecond, nThird, 0);
    if (nUrlLength < 0 || nUrlLength >= nUrlSize || nBodyLength < 0 || nBodyLength >= nBodySize) {
        CLog::Print(m_pLog, 1, "%s, Request Too Long", pOperation);
        return false;
    }
    return true;
}

// Returns 1 only when the request was built and posted and the answer passed the head check;
// otherwise it returns 0.
int CManager::FarCtrl(int nCommand, int nStreamId, int nParam) {
    CLog::Print(m_pLog, 1, "Enter CManager::FarCtrl");
    char szUrl[128];
    char szBody[1024];
    // nStreamId, nCommand and nParam land in StrmId, TiltType and Speed. For example, FarCtrl(3,
    // 1, 5) sends StrmId 1, TiltType 3, Speed 5 and CamAddr 0.
    if (!FormatWebRequest(szUrl, sizeof(szUrl), szBody, sizeof(szBody), "CManager::FarCtrl", kFarCtrlTemplate,
                          nStreamId, nCommand, nParam))
        return 0;
    CLog::Print(m_pLog, 1, "CManager::FarCtrl, Send Web Msg : %s", szBody);
    std::string szResponse;
    // A Post result of 0 is treated as a failed connection. Any other result means szResponse
    // holds the answer.
    if (CWebClient::Post(szUrl, szBody, szResponse) == 0) {
        CLog::Print(m_pLog, 1, "Exit CManager::FarCtrl, Connect Web Error");
        return 0;
    }
    CLog::Print(m_pLog, 1, "CManager::FarCtrl, Recv Web Msg : %s", szResponse.c_str());
    if (!AnalysisFarCtrl(szResponse.c_str())) {
        CLog::Print(m_pLog, 1, "Exit CManager::FarCtrl, Analysis FarCtrl Msg Error");
        return 0;
    }
    CLog::Print(m_pLog, 1, "Exit CManager::FarCtrl");
    return 1;
}

bool CManager::AnalysisFarCtrl(const char* pData) {
    CLog::Print(m_pLog, 1, "Enter CManager::AnalysisFarCtrl");
    CLog::Print(m_pLog, 1, "WebResponse: %s", pData ? pData : "");
    // Collapse mode trims and merges whitespace in text, so a ReturnCode written as " 0 " is read
    // as "0".
    tinyxml2::XMLDocument doc(true, tinyxml2::COLLAPSE_WHITESPACE);
    // Only the head is checked here; the body of a camera answer is never read.
    const bool bResult = CheckWebResponseHead(m_pLog, pData, doc, kFarCtrlTexts) != nullptr;
    CLog::Print(m_pLog, 1, "Exit WebResponse: %s", pData ? pData : "");
    return bResult;
}

// Returns the Layout value from the server's answer, or -1 when the request can't be built, posted
// or parsed.
int CManager::GetMergeMode() {
    CLog::Print(m_pLog, 1, "Enter CManager::GetMergeMode");
    int nMode = -1;
    char szUrl[128];
    char szBody[1024];
    if (!FormatWebRequest(szUrl, sizeof(szUrl), szBody, sizeof(szBody), "CManager::GetMergeMode",
                          kMergeModeTemplate, 0, 0, 0))
        return -1;
    CLog::Print(m_pLog, 1, "CManager::GetMergeMode, Send Web Msg : %s", szBody);
    std::string szResponse;
    if (CWebClient::Post(szUrl, szBody, szResponse) == 0) {
        CLog::Print(m_pLog, 1, "CManager::GetMergeMode, Connnect Web Error");
        return -1;
    }
    // nMode is written only on success. Every failure path returns -1 through its own early
    // return.
    if (!AnalysisMergeModeResponse(szResponse.c_str(), nMode)) {
        CLog::Print(m_pLog, 1, "CManager::GetMergeMode, Get Web Msg Error");
        return -1;
    }
    CLog::Print(m_pLog, 1, "Exit CManager::GetMergeMode");
    return nMode;
}

bool CManager::AnalysisMergeModeResponse(const char* pData, int& nMode) {
    CLog::Print(m_pLog, 1, "Enter CManager::AnalysisMergeModeResponse");
    CLog::Print(m_pLog, 1, "WebResponse: %s", pData ? pData : "");
    tinyxml2::XMLDocument doc(true, tinyxml2::COLLAPSE_WHITESPACE);
    // The returned root points into doc, which lives until this method returns and so covers the
    // body walk below.
    const tinyxml2::XMLElement* pRoot = CheckWebResponseHead(m_pLog, pData, doc, kMergeModeTexts);
    if (!pRoot) return false;
    const tinyxml2::XMLElement* pBody = pRoot->FirstChildElement("MsgBody");
    if (!pBody) {
        CLog::Print(m_pLog, 1, "CManager::AnalysisMergeModeResponse，Not MsgBody Node");
        return false;
    }
    // The body must nest as MsgBody, then GetMtInfoResp, then Layout under the root. At each level
    // the first child with that name is taken, and any later siblings are ignored.
    const tinyxml2::XMLElement* pInfo = pBody->FirstChildElement("GetMtInfoResp");
    if (!pInfo) {
        CLog::Print(m_pLog, 1, "CManager::AnalysisMergeModeResponse，Not GetMtInfoResp Node");
        return false;
    }
    const tinyxml2::XMLElement* pLayout = pInfo->FirstChildElement("Layout");
    if (!pLayout) {
        CLog::Print(m_pLog, 1, "CManager::AnalysisMergeModeResponse，Not Layout Node");
        return false;
    }
    if (!pLayout->GetText()) {
        CLog::Print(m_pLog, 1, "CManager::AnalysisMergeModeResponse，Layout Not Content");
        return false;
    }
    // atoi gives 0 for Layout text that isn't a number, so such an answer reports mode 0 as a
    // success.
    nMode = std::atoi(pLayout->GetText());
    CLog::Print(m_pLog, 1, "Exit CManager::AnalysisMergeModeResponse");
    return true;
}

// Returns 1 as soon as the post gets through. The answer is logged but not parsed, so a non-zero
// ReturnCode still yields 1.
int CManager::DirectLayout(int nLayout) {
    CFuncTracer tracer("CManager::DirectLayout", 1);
    CLog::Print(m_pLog, 1, "Enter CManager::DirectLayout");
    char szUrl[128];
    char szBody[1024];
    if (!FormatWebRequest(szUrl, sizeof(szUrl), szBody, sizeof(szBody), "CManager::DirectLayout",
                          kDirectLayoutTemplate, nLayout, 0, 0))
        return 0;
    CLog::Print(m_pLog, 1, "CManager::DirectLayout, Send Web Msg : %s", szBody);
    std::string szResponse;
    if (CWebClient::Post(szUrl, szBody, szResponse) == 0) {
        CLog::Print(m_pLog, 1, "Exit CManager::DirectLayout, Connect Web Error");
        return 0;
    }
    CLog::Print(m_pLog, 1, "CManager::DirectLayout, Recv Web Msg : %s", szResponse.c_str());
    return 1;
}
