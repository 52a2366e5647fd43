// The controller's side of the control connection: framing, the request catalogue and the
// parsers of the media server's answers, which fill the session's values.
#include "player/session/CManager.h"

#include "player/shell/CAutoLock.h"
#include "player/shell/CLog.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <tinyxml2.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// Serves as the control socket's receive timeout and as the connect's limit, both in milliseconds,
// so a silent server fails a request after about five seconds.
constexpr int kCtrlTimeoutMs = 5000;
// The frame head is two 32-bit little-endian lengths: the body's at offset 0, the trailer's at
// offset 4. SendMsg always writes a trailer length of 0.
constexpr int kHeadLen = 8;
// A frame announcing more than this is no message of the protocol: the stream is out of step
// (garbage or a broken peer), so dropping its bytes would only read junk for a long time.
constexpr std::uint64_t kMaxDropLen = 1 << 20;

// The credentials that both login templates carry, in the order UserName, Password.
constexpr char kUserName[] = "tolmera";
constexpr char kPassword[] = "tolmera";

// The live login (MsgCode 34100) nests the credentials in LoginReq; the on-demand login below
// (35101) puts them straight into MsgBody. LoginServer picks the template and the code together.
constexpr char kLoginTemplate[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode type=\"int\">%d</MsgCode></MsgHead>"
    "<MsgBody><LoginReq><UserName type=\"string\">%s</UserName><Password type=\"string\">%s</Password>"
    "</LoginReq></MsgBody></ReqMsg>";
constexpr char kVodLoginTemplate[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode type=\"int\">%d</MsgCode></MsgHead>"
    "<MsgBody><UserName type=\"string\">%s</UserName><Password type=\"string\">%s</Password></MsgBody></ReqMsg>";
// The heartbeat's MsgCode is a parameter because SendHeartMsg picks 34101 or 35102 by play type;
// the SessionId is the one the last parsed answer stored.
constexpr char kHeartTemplate[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode type=\"int\">%d</MsgCode>"
    "<SessionId type=\"string\">%s</SessionId></MsgHead><MsgBody></MsgBody></ReqMsg>";
// The misspelt "tpye" and the blank in "type= " are what the server has always received.
constexpr char kMediaParamTemplate[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode tpye=\"int\">34102</MsgCode>"
    "<SessionId type= \"string\">%s</SessionId></MsgHead><MsgBody><GetMediaParamReq>"
    "<ConfID type=\"string\">%s</ConfID><UniType type=\"int\">%d</UniType></GetMediaParamReq></MsgBody></ReqMsg>";
// RecvPortInfoArray takes the text made from kRecvPortTemplate, or nothing when the stream record
// names no stream. That text alone can fill a MSG_BUF_LEN buffer, so this request is formatted
// into twice as much.
constexpr char kUdpPortTemplate[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode tpye=\"int\">34103</MsgCode>"
    "<SessionId type= \"string\">%s</SessionId></MsgHead><MsgBody><GetUDPPortReq>"
    "<ConfID type=\"string\">%s</ConfID><UniType type=\"int\">%d</UniType>"
    "<RecvPortInfoArray>%s</RecvPortInfoArray></GetUDPPortReq></MsgBody></ReqMsg>";
// RcvAddress is where the video channel listens and AudRcvAddress where the audio channel does,
// each as local address, colon, port; the audio one may be empty.
constexpr char kRecvPortTemplate[] =
    "<RecvPortInfo><StrmId type=\"int\">%d</StrmId><RcvAddress type=\"string\">%s</RcvAddress>"
    "<AudRcvAddress type=\"string\">%s</AudRcvAddress></RecvPortInfo>";
// Action is 1 to start and 0 to stop; StartLivePlay awaits an answer only for 1.
constexpr char kStartPlayTemplate[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode tpye=\"int\">34104</MsgCode>"
    "<SessionId type= \"string\">%s</SessionId></MsgHead><MsgBody><StartPlayReq>"
    "<ConfID type=\"string\">%s</ConfID><UniType type=\"int\">%d</UniType><Action type=\"int\">%d</Action>"
    "</StartPlayReq></MsgBody></ReqMsg>";
constexpr char kVodFileTemplate[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode tpye=\"int\">%d</MsgCode></MsgHead>"
    "<MsgBody><FileName>%s</FileName></MsgBody></ReqMsg>";
// Audio and stream 1 carry the local ports of channels 0 and 1; GetServerDataPort fills streams 2
// to 6 with 0.
constexpr char kVodPortTemplate[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode tpye=\"int\">%d</MsgCode></MsgHead>"
    "<MsgBody><SessionId>%s</SessionId><ClientStreams><Audio>%d</Audio><Stream id=\"1\">%d</Stream>"
    "<Stream id=\"2\">%d</Stream><Stream id=\"3\">%d</Stream><Stream id=\"4\">%d</Stream>"
    "<Stream id=\"5\">%d</Stream><Stream id=\"6\">%d</Stream></ClientStreams></MsgBody></ReqMsg>";
// GetVodStart puts m_szConfID in Index, 0 in Type and 1 in Action.
constexpr char kVodStartTemplate[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode tpye=\"int\">%d</MsgCode></MsgHead>"
    "<MsgBody><Index>%s</Index><Type>%d</Type><SessionId>%s</SessionId><Action>%d</Action></MsgBody></ReqMsg>";
// SeekTime is sent with every operation, not only with a seek (OperType 3).
constexpr char kVodOperTemplate[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode tpye=\"int\">%d</MsgCode></MsgHead>"
    "<MsgBody><OperType type=\"int\">%d</OperType><SeekTime type=\"int\">%d</SeekTime></MsgBody></ReqMsg>";

// The same log text reports a TotalTime without content and an answer without VideosParam.
constexpr char kFileTimeZero[] = "Get Vod File Info, FileTime is 0";

// Formats a request into pBuf under the send lock, so the SessionId that the receive thread
// may be storing is read whole. A text that would not fit is refused, never sent cut.
// Returns the text's length, or -1.
__attribute__((format(printf, 6, 7))) int FormatRequest(CLog* pLog, platform::RecursiveLock& sendLock,
                                                        const char* pOperation, char* pBuf, int iBufLen,
                                                        const char* pFormat, ...) {
    // Held while formatting so that ParseResponseHead, which writes m_szSessionId under the same
    // lock on the receive thread, never lets a half-written id be read. The lock is recursive, so
    // a caller already holding it does not block.
    CAutoLock lock(sendLock);
    va_list args;
    va_start(args, pFormat);
    const int iLen = std::vsnprintf(pBuf, iBufLen, pFormat, args);
    va_end(args);
    // vsnprintf returns the length the full text needs, excluding the NUL. A value of iBufLen or
    // more means the text was cut. For example, 1024 characters in a 1024-byte buffer need 1025
    // bytes, so the text is refused. The buffer is emptied so no cut text can be sent by mistake.
    if (iLen < 0 || iLen >= iBufLen) {
        CLog::Print(pLog, 1, "%s, Request Too Long, Needs %d Bytes Of %d", pOperation, iLen, iBufLen);
        pBuf[0] = '\0';
        return -1;
    }
    return iLen;
}

// Receives exactly iLen bytes. A receive that returns nothing (a timeout the socket does not
// raise) counts as the timeout.
void ReceiveExactly(CSyncSocket& socket, void* pBuf, std::uint64_t nLen) {
    auto* pOut = static_cast<char*>(pBuf);
    while (nLen > 0) {
        // Each receive asks for at most MSG_BUF_LEN bytes, so the 64-bit count fits the int that
        // Receive takes, even for a frame length near 4 GiB.
        const int iChunk = nLen > CManager::MSG_BUF_LEN ? CManager::MSG_BUF_LEN : static_cast<int>(nLen);
        const int iReceived = socket.Receive(pOut, iChunk);
        // Thrown as a timeout so callers need only catch CSyncSocketException; RecvMsg and
        // DropBytes then report the frame as failed.
        if (iReceived <= 0) throw CSyncSocketException(SOCKET_OP_TIMEOUT, ETIMEDOUT);
        pOut += iReceived;
        nLen -= static_cast<std::uint64_t>(iReceived);
    }
}

// Receives and forgets nLen bytes, a scratch buffer at a time.
void DropBytes(CSyncSocket& socket, std::uint64_t nLen) {
    char szScratch[CManager::MSG_BUF_LEN];
    while (nLen > 0) {
        // Reads in scratch-sized pieces. For example, a 2500-byte frame is read as 1024, 1024 and
        // 452 bytes.
        const std::uint64_t nChunk = nLen > sizeof(szScratch) ? sizeof(szScratch) : nLen;
        ReceiveExactly(socket, szScratch, nChunk);
        nLen -= nChunk;
    }
}

// Assembles the four bytes least significant first. For example, bytes 0x10 0x02 0x00 0x00 give
// 0x210, which is 528.
std::uint32_t ReadLittleEndian32(const unsigned char* pBytes) {
    return std::uint32_t(pBytes[0]) | std::uint32_t(pBytes[1]) << 8 | std::uint32_t(pBytes[2]) << 16 |
           std::uint32_t(pBytes[3]) << 24;
}

void WriteLittleEndian32(unsigned char* pBytes, std::uint32_t nValue) {
    // The inverse of ReadLittleEndian32: 528 is written as 0x10 0x02 0x00 0x00, regardless of the
    // host's byte order.
    for (int i = 0; i < 4; ++i) pBytes[i] = static_cast<unsigned char>(nValue >> (8 * i));
}

// Sends every byte, repeating after a partial send. A send that makes no progress fails.
void SendAll(CSyncSocket& socket, const void* pBuf, int iLen) {
    const auto* pIn = static_cast<const char*>(pBuf);
    while (iLen > 0) {
        // A stream socket may accept only part of the buffer; the loop carries on from where the
        // last send stopped until iLen reaches 0. A negative iLen sends nothing.
        const int iSent = socket.Send(pIn, iLen);
        if (iSent <= 0) throw CSyncSocketException(SOCKET_OP_TIMEOUT, ETIMEDOUT);
        pIn += iSent;
        iLen -= iSent;
    }
}

}  // namespace

bool CManager::ConnectServer(const char* pAddr, int nPort) {
    CLog::Print(m_pLog, 1, "Enter CManager::ConnectServer Func");
    try {
        {
            // A cancel from another thread shuts down whatever descriptor is there.
            std::lock_guard lock(m_CtrlLock);
            // The previous connection's descriptor is closed first, so a retry never leaks it. The
            // cancel check and the create run under m_CtrlLock, so a CancelStart from another
            // thread sees either no descriptor or a whole one, which it can shut down.
            m_CtrlSocket.Close();
            if (m_nCancel) throw CSyncSocketException(SOCKET_OP_CONNECT, ECANCELED);
            m_CtrlSocket.Create(SOCK_STREAM);
        }
        m_CtrlSocket.SetRecvTimeout(kCtrlTimeoutMs);
        // Without this a receive timeout would not throw. ReceiveExactly also turns an empty
        // receive into the timeout exception, so a silent server fails RecvMsg either way.
        m_CtrlSocket.m_bThrowOnRecvTimeout = 1;
        m_CtrlSocket.ConnectWithTimeout(SockAddr(pAddr, static_cast<std::uint16_t>(nPort)), kCtrlTimeoutMs);
        // A cancel that came before the connect began did not wake it, but it ends here.
        if (m_nCancel) throw CSyncSocketException(SOCKET_OP_CONNECT, ECANCELED);
        sockaddr_in local{};
        socklen_t nLength = sizeof(local);
        // The local address of the connected socket is the one the server can reach.
        // GetLiveServerDataPort sends it with each data channel's port.
        if (getsockname(m_CtrlSocket.m_hSocket, reinterpret_cast<sockaddr*>(&local), &nLength) != 0)
            throw CSyncSocketException(SOCKET_OP_GET_SOCKET_NAME);
        // m_szLocalAddr has 16 bytes, enough for the longest dotted IPv4 text (15 characters) and
        // its NUL.
        inet_ntop(AF_INET, &local.sin_addr, m_szLocalAddr, sizeof(m_szLocalAddr));
        // Set only after every step succeeded; RecvMsg refuses to receive while this is still 0.
        m_bConnect = 1;
    } catch (const CSyncSocketException& e) {
        CLog::Print(m_pLog, 1, "ConnectServer Error, Err Code is %d, Err Text is %s", e.m_nOpCode, e.m_szText);
        CLog::Print(m_pLog, 1, "Exit CManager::ConnectServer Func");
        return false;
    }
    CLog::Print(m_pLog, 1, "Exit CManager::ConnectServer Func");
    return true;
}

bool CManager::SendMsg(const char* pMsg, int iLen) {
    // The lock covers head and body together, so the heartbeat thread's frames and a request from
    // the session thread never interleave on the stream.
    CAutoLock lock(m_SendLock);
    CLog::Print(m_pLog, 1, "Enter CManager::SendMsg");
    try {
        unsigned char szHead[kHeadLen];
        // A negative length goes out as 0 in the head, and SendAll then sends no body, so head and
        // body stay consistent.
        WriteLittleEndian32(szHead, static_cast<std::uint32_t>(iLen < 0 ? 0 : iLen));
        WriteLittleEndian32(szHead + 4, 0);
        SendAll(m_CtrlSocket, szHead, kHeadLen);
        SendAll(m_CtrlSocket, pMsg, iLen);
    } catch (const CSyncSocketException& e) {
        CLog::Print(m_pLog, 1, "SendMsg Error, Err Code is %d, Err Text is %s", e.m_nOpCode, e.m_szText);
        CLog::Print(m_pLog, 1, "Exit CManager::SendMsg");
        return false;
    }
    // The precision bounds the logged text to the sent length, since pMsg need not end with a NUL.
    CLog::Print(m_pLog, 1, "Send Data Succeed, Data is %.*s", iLen < 0 ? 0 : iLen, pMsg);
    CLog::Print(m_pLog, 1, "Exit CManager::SendMsg");
    return true;
}

bool CManager::RecvMsg(char* pBuf, int iBufLen, bool* pbDropped) {
    if (pbDropped) *pbDropped = false;
    CLog::Print(m_pLog, 1, "Enter CManager::RecvMsg");
    // Only state 0 is refused; a connection in state 2 (being released) still receives.
    if (m_bConnect == 0) {
        CLog::Print(m_pLog, 1, "RecvMsg Error, bConnect is False");
        CLog::Print(m_pLog, 1, "Exit CManager::RecvMsg");
        return false;
    }
    try {
        unsigned char szHead[kHeadLen];
        ReceiveExactly(m_CtrlSocket, szHead, kHeadLen);
        const std::uint32_t nBodyLen = ReadLittleEndian32(szHead);
        const std::uint32_t nTrailerLen = ReadLittleEndian32(szHead + 4);
        // iBufLen is tested first so iBufLen - 1 cannot go negative. One byte stays free for the
        // NUL. For example, with 1024 bytes a body of up to 1023 is accepted, while 2000 is not.
        if (iBufLen < 1 || nBodyLen > static_cast<std::uint32_t>(iBufLen - 1) || nTrailerLen > MSG_BUF_LEN) {
            // Summed in 64 bits so two lengths near 4 GiB cannot wrap around. For example, a
            // 2000-byte body with no trailer is 2000 bytes, which is under 1 MiB, so it is read
            // off and dropped and *pbDropped becomes true. A length of 0x7FFFFFFF instead shuts
            // the connection down.
            const std::uint64_t nFrameLen = std::uint64_t(nBodyLen) + nTrailerLen;
            CLog::Print(m_pLog, 1, "RecvMsg Error, Frame Too Long, Body Length is %u, Trailer Length is %u",
                        nBodyLen, nTrailerLen);
            if (nFrameLen > kMaxDropLen) {
                m_CtrlSocket.Shutdown();
            } else {
                DropBytes(m_CtrlSocket, nFrameLen);
                if (pbDropped) *pbDropped = true;
            }
            CLog::Print(m_pLog, 1, "Exit CManager::RecvMsg");
            return false;
        }
        ReceiveExactly(m_CtrlSocket, pBuf, nBodyLen);
        // The NUL goes right after the body, which nBodyLen ≤ iBufLen - 1 keeps inside the buffer.
        pBuf[nBodyLen] = '\0';
        // The trailer is read off even though it is unused, so the next frame's head starts at the
        // right byte.
        DropBytes(m_CtrlSocket, nTrailerLen);
    } catch (const CSyncSocketException& e) {
        CLog::Print(m_pLog, 1, "RecvMsg Error, Err Code is %d, Err Text is %s", e.m_nOpCode, e.m_szText);
        CLog::Print(m_pLog, 1, "Exit CManager::RecvMsg");
        return false;
    }
    CLog::Print(m_pLog, 1, "Get Recv Data is %s", pBuf);
    CLog::Print(m_pLog, 1, "Exit CManager::RecvMsg");
    return true;
}

std::unique_ptr<XMLDocument> CManager::ParseResponseHead(const char* pMsg, int& nMsgCode, int& nReturnCode,
                                                         XMLElement*& pMsgBody) {
    // The document owns every element the parse hands out. It is returned so the caller can keep
    // pMsgBody alive; each parser holds it in pDoc for as long as it reads the body.
    auto pDoc = std::make_unique<XMLDocument>(true, tinyxml2::COLLAPSE_WHITESPACE);
    pMsgBody = nullptr;
    // A null message parses as an empty text. The document then has no root, and every output
    // other than pMsgBody keeps the caller's value.
    pDoc->Parse(pMsg ? pMsg : "");
    XMLElement* pRoot = pDoc->RootElement();
    if (!pRoot) return pDoc;
    XMLElement* pHead = pRoot->FirstChildElement("MsgHead");
    if (!pHead) return pDoc;

    XMLElement* pCode = pHead->FirstChildElement("MsgCode");
    if (!pCode) return pDoc;
    // A MsgCode without text leaves nMsgCode unchanged, so callers start it at 0, which no
    // expected code equals. atoi gives 0 for text that is not a number.
    if (const char* pText = pCode->GetText()) nMsgCode = std::atoi(pText);

    XMLElement* pResult = pHead->FirstChildElement("ReturnCode");
    if (!pResult) return pDoc;
    if (const char* pText = pResult->GetText()) nReturnCode = std::atoi(pText);

    XMLElement* pSession = pHead->FirstChildElement("SessionId");
    // The body is sought only after MsgCode, ReturnCode and SessionId are all present. An answer
    // missing any of them yields a null pMsgBody, which fails every parser that requires a body.
    if (!pSession) return pDoc;
    // An empty SessionId keeps the stored one; snprintf cuts a longer id to 127 characters and the
    // cut is logged.
    if (const char* pText = pSession->GetText()) {
        // The heartbeat thread formats the SessionId under the send lock.
        CAutoLock lock(m_SendLock);
        const int iLen = std::snprintf(m_szSessionId, sizeof(m_szSessionId), "%s", pText);
        if (iLen >= static_cast<int>(sizeof(m_szSessionId)))
            CLog::Print(m_pLog, 1, "CManager::ParseResponseHead, SessionId of %d Bytes Cut to %d", iLen,
                        static_cast<int>(sizeof(m_szSessionId)) - 1);
    }
    // Only the first MsgBody under the root is returned.
    pMsgBody = pRoot->FirstChildElement("MsgBody");
    return pDoc;
}

bool CManager::LoginServer(int nPlayType) {
    CLog::Print(m_pLog, 1, "Enter CManager::LoginServer PlayType is %d", nPlayType);
    const bool bVod = nPlayType == 3;
    const int nMsgCode = bVod ? 35101 : 34100;
    char szMsg[MSG_BUF_LEN];
    const int iLen = FormatRequest(m_pLog, m_SendLock, "CManager::LoginServer", szMsg, sizeof(szMsg),
                                   bVod ? kVodLoginTemplate : kLoginTemplate, nMsgCode, kUserName, kPassword);
    if (iLen < 0 || !SendMsg(szMsg, iLen)) {
        CLog::Print(m_pLog, 1, "Eixt CManager::LoginServer PlayType is %d", nPlayType);
        return false;
    }
    char szRecv[MSG_BUF_LEN] = {};
    // A successful answer leaves the server's SessionId in m_szSessionId through
    // ParseResponseHead; the requests after the login send it back.
    if (!RecvMsg(szRecv, sizeof(szRecv))) return false;
    if (!CheckLoginResp(szRecv, nMsgCode)) return false;
    CLog::Print(m_pLog, 1, "Eixt CManager::LoginServer PlayType is %d", nPlayType);
    return true;
}

bool CManager::SendHeartMsg() {
    char szMsg[MSG_BUF_LEN];
    const int iLen = FormatRequest(m_pLog, m_SendLock, "CManager::SendHeartMsg", szMsg, sizeof(szMsg),
                                   kHeartTemplate, m_nPlayType == 3 ? 35102 : 34101, m_szSessionId);
    return iLen >= 0 && SendMsg(szMsg, iLen);
}

bool CManager::GetConfParam() {
    char szMsg[MSG_BUF_LEN];
    const int iLen = FormatRequest(m_pLog, m_SendLock, "CManager::GetConfParam", szMsg, sizeof(szMsg),
                                   kMediaParamTemplate, m_szSessionId, m_szConfID, m_nUniType);
    if (iLen < 0 || !SendMsg(szMsg, iLen)) return false;
    char szRecv[MSG_BUF_LEN] = {};
    return RecvMsg(szRecv, sizeof(szRecv)) && AnalysisConfParamResp(szRecv);
}

bool CManager::GetLiveServerDataPort() {
    CLog::Print(m_pLog, 1, "Enter CManager::GetLiveServerDataPort");
    char szPortList[MSG_BUF_LEN] = {};
    // The port list is sent only when the stream record names a stream; otherwise
    // RecvPortInfoArray goes out empty.
    if (m_StreamInfo.nStrmId != -1) {
        char szRcvAddress[64];
        char szAudRcvAddress[64] = {};
        std::snprintf(szRcvAddress, sizeof(szRcvAddress), "%s:%d", m_szLocalAddr, m_nLocalPort[1]);
        // The audio address is offered only for a stream with a sample rate; for a video-only
        // stream AudRcvAddress stays empty.
        if (m_StreamInfo.nAudSmpRate != 0)
            std::snprintf(szAudRcvAddress, sizeof(szAudRcvAddress), "%s:%d", m_szLocalAddr, m_nLocalPort[0]);
        if (FormatRequest(m_pLog, m_SendLock, "CManager::GetLiveServerDataPort", szPortList, sizeof(szPortList),
                          kRecvPortTemplate, m_StreamInfo.nStrmId, szRcvAddress, szAudRcvAddress) < 0)
            return false;
    }
    char szMsg[2 * MSG_BUF_LEN];
    const int iLen = FormatRequest(m_pLog, m_SendLock, "CManager::GetLiveServerDataPort", szMsg, sizeof(szMsg),
                                   kUdpPortTemplate, m_szSessionId, m_szConfID, m_nUniType, szPortList);
    if (iLen < 0 || !SendMsg(szMsg, iLen)) return false;
    char szRecv[MSG_BUF_LEN] = {};
    return RecvMsg(szRecv, sizeof(szRecv)) && AnalysisLiveServerDataPortResp(szRecv);
}

bool CManager::StartLivePlay(int nAction) {
    char szMsg[MSG_BUF_LEN];
    const int iLen = FormatRequest(m_pLog, m_SendLock, "CManager::StartLivePlay", szMsg, sizeof(szMsg),
                                   kStartPlayTemplate, m_szSessionId, m_szConfID, m_nUniType, nAction);
    if (iLen < 0 || !SendMsg(szMsg, iLen)) return false;
    // Stop (0) awaits no answer, so a release does not wait on the server.
    if (nAction != 1) return true;
    char szRecv[MSG_BUF_LEN] = {};
    return RecvMsg(szRecv, sizeof(szRecv)) && CheckStartPlayResp(szRecv, 34104);
}

bool CManager::SendVodFile(const char* pFileName) {
    char szMsg[MSG_BUF_LEN];
    const int iLen = FormatRequest(m_pLog, m_SendLock, "CManager::SendVodFile", szMsg, sizeof(szMsg),
                                   kVodFileTemplate, 35103, pFileName ? pFileName : "");
    if (iLen < 0 || !SendMsg(szMsg, iLen)) return false;
    char szRecv[MSG_BUF_LEN] = {};
    return RecvMsg(szRecv, sizeof(szRecv)) && AnalysisVodFileInfoResp(szRecv);
}

bool CManager::GetServerDataPort() {
    char szMsg[MSG_BUF_LEN];
    const int iLen = FormatRequest(m_pLog, m_SendLock, "CManager::GetServerDataPort", szMsg, sizeof(szMsg),
                                   kVodPortTemplate, 35104, m_szSessionId, m_nLocalPort[0], m_nLocalPort[1],
                                   0, 0, 0, 0, 0);
    if (iLen < 0 || !SendMsg(szMsg, iLen)) return false;
    char szRecv[MSG_BUF_LEN] = {};
    return RecvMsg(szRecv, sizeof(szRecv)) && AnalysisVodServerDataPortResp(szRecv);
}

bool CManager::StartVodPlay() {
    char szMsg[MSG_BUF_LEN];
    const int iLen = FormatRequest(m_pLog, m_SendLock, "CManager::StartVodPlay", szMsg, sizeof(szMsg),
                                   kVodStartTemplate, 35105, m_szConfID, 0, m_szSessionId, 1);
    if (iLen < 0 || !SendMsg(szMsg, iLen)) return false;
    char szRecv[MSG_BUF_LEN] = {};
    return RecvMsg(szRecv, sizeof(szRecv)) && CheckStartPlayResp(szRecv, 35105);
}

bool CManager::SendVodOper(int nOperType, int nSeekTime) {
    char szMsg[MSG_BUF_LEN];
    const int iLen = FormatRequest(m_pLog, m_SendLock, "CManager::SendVodOper", szMsg, sizeof(szMsg),
                                   kVodOperTemplate, 35106, nOperType, nSeekTime);
    return iLen >= 0 && SendMsg(szMsg, iLen);
}

bool CManager::CheckLoginResp(const char* pMsg, int nMsgCode) {
    int nMsgCodeTemp = 0, nResultCode = 0;
    XMLElement* pMsgBody = nullptr;
    const auto pDoc = ParseResponseHead(pMsg, nMsgCodeTemp, nResultCode, pMsgBody);
    // A response passes only with the expected code, a ReturnCode of 0 and a MsgBody present.
    // Otherwise the three values are logged for diagnosis.
    if (nMsgCodeTemp == nMsgCode && nResultCode == 0 && pMsgBody) return true;
    CLog::Print(m_pLog, 1, "CManager::CheckLoginResp, MsgCode is %d, ReturnCode is %d, MsgBody is %s",
                nMsgCodeTemp, nResultCode, pMsgBody ? "present" : "NULL");
    return false;
}

bool CManager::CheckStartPlayResp(const char* pMsg, int nMsgCode) {
    int nMsgCodeTemp = 0, nResultCode = 0;
    XMLElement* pMsgBody = nullptr;
    const auto pDoc = ParseResponseHead(pMsg, nMsgCodeTemp, nResultCode, pMsgBody);
    if (nMsgCodeTemp == nMsgCode && nResultCode == 0 && pMsgBody) return true;
    CLog::Print(m_pLog, 1, "CManager::CheckStartPlayResp, MsgCode is %d, ReturnCode is %d, MsgBody is %s",
                nMsgCodeTemp, nResultCode, pMsgBody ? "present" : "NULL");
    return false;
}

bool CManager::AnalysisConfParamResp(const char* pMsg) {
    // The record is reset first, so a rejected answer leaves no stream behind, and
    // GetLiveServerDataPort then sends an empty port list.
    m_StreamInfo = StreamRecord{};
    CLog::Print(m_pLog, 1, "Enter CManager::AnalysisConfParamResp");
    int nMsgCodeTemp = 0, nResultCode = 0;
    XMLElement* pMsgBody = nullptr;
    const auto pDoc = ParseResponseHead(pMsg, nMsgCodeTemp, nResultCode, pMsgBody);

    const auto Fail = [this](const char* pText) {
        CLog::Print(m_pLog, 1, "%s", pText);
        CLog::Print(m_pLog, 1, "Exit CManager::AnalysisConfParamResp");
        return false;
    };
    if (nMsgCodeTemp != 34102) return Fail("CManager::AnalysisConfParamResp, nMsgCodeTemp != nMsgCode");
    if (nResultCode != 0) return Fail("CManager::AnalysisConfParamResp, 0 != nResultCode");
    if (!pMsgBody) return Fail("CManager::AnalysisConfParamResp, MsgBody=NULL");

    XMLElement* pResponse = pMsgBody->FirstChildElement("GetMediaParamResponse");
    if (!pResponse) return Fail("CManager::AnalysisConfParamResp, GetMediaParamResponse=NULL");

    XMLElement* pConfID = pResponse->FirstChildElement("ConfID");
    if (!pConfID) return Fail("CManager::AnalysisConfParamResp, Not ConfID Node");
    if (!pConfID->GetText()) return Fail("CManager::AnalysisConfParamResp, ConfID Content Is NULL");
    // The ConfID must match the requested one character for character.
    if (std::strcmp(pConfID->GetText(), m_szConfID) != 0) return Fail("CManager::AnalysisConfParamResp, ConfID Err");

    XMLElement* pUniType = pResponse->FirstChildElement("UniType");
    if (!pUniType) return Fail("CManager::AnalysisConfParamResp, Not UniType Node");
    if (!pUniType->GetText()) return Fail("CManager::AnalysisConfParamResp, UniType Content Is NULL");
    if (std::atoi(pUniType->GetText()) != m_nUniType) return Fail("CManager::AnalysisConfParamResp, UniType Err");

    XMLElement* pArray = pResponse->FirstChildElement("UniStreamInfoArray");
    if (!pArray) return Fail("CManager::AnalysisConfParamResp, Not UniStreamInfoArray Node");
    XMLElement* pStreamInfo = pArray->FirstChildElement("StreamInfo");
    if (!pStreamInfo) return Fail("CManager::AnalysisConfParamResp, Not StreamInfo");

    // A StreamInfo without a StrmId is skipped, but the answer still passes, even if no stream
    // remains.
    for (; pStreamInfo; pStreamInfo = pStreamInfo->NextSiblingElement("StreamInfo")) {
        XMLElement* pStrmId = pStreamInfo->FirstChildElement("StrmId");
        if (!pStrmId) {
            CLog::Print(m_pLog, 1, "CManager::AnalysisConfParamResp, Not StrmId Node");
            continue;
        }
        if (!pStrmId->GetText()) {
            CLog::Print(m_pLog, 1, "CManager::AnalysisConfParamResp, Not StrmId Content");
            continue;
        }
        const int nStrmId = std::atoi(pStrmId->GetText());
        int nRate = 0;
        XMLElement* pRate = pStreamInfo->FirstChildElement("AudSmpRate");
        if (!pRate)
            CLog::Print(m_pLog, 1, "CManager::AnalysisConfParamResp, Not AudSmpRate Node");
        else if (!pRate->GetText())
            CLog::Print(m_pLog, 1, "CManager::AnalysisConfParamResp, Not AudSmpRate Content");
        else
            nRate = std::atoi(pRate->GetText());
        // The record has room for the one stream with audio; a video-only stream finds none.
        if (nRate != 0) {
            m_StreamInfo = StreamRecord{nStrmId, nRate, 0};
            m_nAudioSampleRate = nRate;
        }
    }
    CLog::Print(m_pLog, 1, "Exit CManager::AnalysisConfParamResp");
    return true;
}

bool CManager::AnalysisLiveServerDataPortResp(const char* pMsg) {
    CLog::Print(m_pLog, 1, "Enter CManager::AnalysisLiveServerDataPortResp");
    // The ports are reset first, so an answer that names none leaves both at 0. SendUserData then
    // greets no channel.
    m_nServerPort[0] = m_nServerPort[1] = 0;
    int nMsgCodeTemp = 0, nResultCode = 0;
    XMLElement* pMsgBody = nullptr;
    const auto pDoc = ParseResponseHead(pMsg, nMsgCodeTemp, nResultCode, pMsgBody);
    // The verdict comes from the head alone. Ports are still taken from a body whose head failed,
    // and an answer that passes may name no port.
    const bool bResult = nMsgCodeTemp == 34103 && nResultCode == 0;
    if (!bResult)
        CLog::Print(m_pLog, 1, "CManager::AnalysisLiveServerDataPortResp, MsgCode is %d, ReturnCode is %d",
                    nMsgCodeTemp, nResultCode);

    XMLElement* pResp = pMsgBody ? pMsgBody->FirstChildElement("GetUDPPortResp") : nullptr;
    if (!pResp) {
        CLog::Print(m_pLog, 1, "CManager::AnalysisLiveServerDataPortResp Not GetUDPPortResp Node");
        return bResult;
    }
    XMLElement* pArray = pResp->FirstChildElement("SendPortInfoArray");
    if (!pArray) {
        CLog::Print(m_pLog, 1, "CManager::AnalysisLiveServerDataPortResp Not  SendPortInfoArray Node");
        return bResult;
    }
    for (XMLElement* pInfo = pArray->FirstChildElement("SendPortInfo"); pInfo;
         pInfo = pInfo->NextSiblingElement("SendPortInfo")) {
        XMLElement* pStrmId = pInfo->FirstChildElement("StrmId");
        if (!pStrmId) {
            CLog::Print(m_pLog, 1, "CManager::AnalysisLiveServerDataPortResp, Not StrmId Node");
            continue;
        }
        if (!pStrmId->GetText()) {
            CLog::Print(m_pLog, 1, "CManager::AnalysisLiveServerDataPortResp, Not StrmId Content");
            continue;
        }
        XMLElement* pSnd = pInfo->FirstChildElement("SndAddress");
        if (!pSnd) {
            CLog::Print(m_pLog, 1, "CManager::AnalysisLiveServerDataPortResp, Not SndAddress Node");
            continue;
        }
        if (!pSnd->GetText()) {
            CLog::Print(m_pLog, 1, "CManager::AnalysisLiveServerDataPortResp, SndAddress Content Is NULL");
            continue;
        }
        const int nStrmId = std::atoi(pStrmId->GetText());
        const int nVideoPort = std::atoi(pSnd->GetText());
        int nAudioPort = 0;
        XMLElement* pAudSnd = pInfo->FirstChildElement("AudSndAddress");
        if (!pAudSnd)
            CLog::Print(m_pLog, 1, "CManager::AnalysisLiveServerDataPortResp, Not AudSndAddress Node");
        else if (!pAudSnd->GetText())
            CLog::Print(m_pLog, 1, "CManager::AnalysisLiveServerDataPortResp, AudSndAddress Content Is NULL");
        else
            nAudioPort = std::atoi(pAudSnd->GetText());

        // An entry with an audio port sets both ports, and a later one overwrites them. For
        // example, SndAddress 5000 with AudSndAddress 5002 gives m_nServerPort[0] = 5002 and
        // m_nServerPort[1] = 5000.
        if (nAudioPort != 0) {
            m_nServerPort[0] = nAudioPort;
            m_nServerPort[1] = nVideoPort;
        } else if (m_StreamInfo.nStrmId == nStrmId && m_StreamInfo.nIndex >= 0 && m_StreamInfo.nIndex < 1) {
            // The port of index i is port i + 1 of the pair (audio, video).
            m_nServerPort[m_StreamInfo.nIndex + 1] = nVideoPort;
        }
    }
    return bResult;
}

bool CManager::AnalysisVodServerDataPortResp(const char* pMsg) {
    CLog::Print(m_pLog, 1, "Enter CManager::AnalysisVodServerDataPortResp");
    // Reset first, as in the live parser, so a failed answer leaves no stale port.
    m_nServerPort[0] = m_nServerPort[1] = 0;
    int nMsgCodeTemp = 0, nResultCode = 0;
    XMLElement* pMsgBody = nullptr;
    const auto pDoc = ParseResponseHead(pMsg, nMsgCodeTemp, nResultCode, pMsgBody);
    if (nMsgCodeTemp != 35104 || nResultCode != 0 || !pMsgBody) {
        CLog::Print(m_pLog, 1, "CManager::AnalysisVodServerDataPortResp, MsgCode is %d, ReturnCode is %d, MsgBody is %s",
                    nMsgCodeTemp, nResultCode, pMsgBody ? "present" : "NULL");
        return false;
    }
    XMLElement* pStreams = pMsgBody->FirstChildElement("SvrStreams");
    XMLElement* pAudio = pStreams ? pStreams->FirstChildElement("Audio") : nullptr;
    // Audio is required even when it has no text; its port then stays 0.
    if (!pAudio) {
        CLog::Print(m_pLog, 1, "CManager::AnalysisVodServerDataPortResp, Not SvrStreams Audio Node");
        return false;
    }
    if (const char* pText = pAudio->GetText()) m_nServerPort[0] = std::atoi(pText);
    for (XMLElement* pStream = pStreams->FirstChildElement("Stream"); pStream;
         pStream = pStream->NextSiblingElement("Stream")) {
        const char* pId = pStream->Attribute("id");
        // Only the stream with id 1 gives the video port; other ids are ignored, and the last one
        // with id 1 wins.
        if (!pId || std::atoi(pId) != 1) continue;
        if (const char* pText = pStream->GetText()) m_nServerPort[1] = std::atoi(pText);
    }
    CLog::Print(m_pLog, 1, "Exit CManager::AnalysisVodServerDataPortResp");
    return true;
}

bool CManager::AnalysisVodFileInfoResp(const char* pMsg) {
    int nMsgCodeTemp = 0, nResultCode = 0;
    XMLElement* pMsgBody = nullptr;
    const auto pDoc = ParseResponseHead(pMsg, nMsgCodeTemp, nResultCode, pMsgBody);
    if (nMsgCodeTemp != 35103 || nResultCode != 0 || !pMsgBody) {
        CLog::Print(m_pLog, 1, "CManager::AnalysisVodFileInfoResp, MsgCode is %d, ReturnCode is %d, MsgBody is %s",
                    nMsgCodeTemp, nResultCode, pMsgBody ? "present" : "NULL");
        return false;
    }
    XMLElement* pAudioParam = pMsgBody->FirstChildElement("AudioParam");
    XMLElement* pSample = pAudioParam ? pAudioParam->FirstChildElement("Sample") : nullptr;
    if (!pSample || !pSample->GetText()) return false;
    // The sample rate is stored before the checks that follow; it stays even if TotalTime or
    // VideosParam is then found missing.
    m_nAudioSampleRate = std::atoi(pSample->GetText());

    XMLElement* pTotalTime = pMsgBody->FirstChildElement("TotalTime");
    if (!pTotalTime) {
        CLog::Print(m_pLog, 1, "Get Vod File Info, Has not FileTime Param");
        return false;
    }
    if (!pTotalTime->GetText()) {
        CLog::Print(m_pLog, 1, "%s", kFileTimeZero);
        return false;
    }
    // GetTotalTime reads this value on any thread. A text that is not a number stores 0.
    m_nTotalTime = std::atoi(pTotalTime->GetText());
    // VideosParam is only checked to be present; nothing is read from it.
    if (!pMsgBody->FirstChildElement("VideosParam")) {
        CLog::Print(m_pLog, 1, "%s", kFileTimeZero);
        return false;
    }
    return true;
}
