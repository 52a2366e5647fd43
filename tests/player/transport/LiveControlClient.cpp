// A minimal live control exchange over TCP: frames of two little-endian lengths and an XML body.
#include "tests/player/transport/LiveControlClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace rtptest {

namespace {

// The shared start of every request, ending just inside the MsgCode element. Callers append the
// code and close the element themselves.
const std::string kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode type=\"int\">";

// Loops over partial sends until the whole string is out. A zero or negative return ends it with
// false. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
bool SendAll(int hSocket, const std::string& szData) {
    std::size_t nSent = 0;
    while (nSent < szData.size()) {
        const ssize_t n = send(hSocket, szData.data() + nSent, szData.size() - nSent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        nSent += static_cast<std::size_t>(n);
    }
    return true;
}

// Sizes the string to exactly nLength bytes and fills it. A closed connection or an error returns
// false. A length of 0 returns true at once with an empty string.
bool ReceiveAll(int hSocket, std::string& szData, std::size_t nLength) {
    szData.assign(nLength, '\0');
    std::size_t nGot = 0;
    while (nGot < nLength) {
        const ssize_t n = recv(hSocket, szData.data() + nGot, nLength - nGot, 0);
        if (n <= 0) return false;
        nGot += static_cast<std::size_t>(n);
    }
    return true;
}

// Builds the value from the byte at nAt+3 down to the byte at nAt. The bytes 2C 01 00 00 give 300.
// The string must hold at least nAt+4 bytes.
std::uint32_t LittleEndian32(const std::string& szData, std::size_t nAt) {
    std::uint32_t nValue = 0;
    for (int i = 3; i >= 0; --i) nValue = (nValue << 8) | static_cast<unsigned char>(szData[nAt + i]);
    return nValue;
}

// Closes MsgHead after the code and the session id. The caller adds MsgBody and the closing
// ReqMsg.
std::string Head(int nCode, const std::string& szSessionId) {
    return kXmlHead + std::to_string(nCode) + "</MsgCode><SessionId type=\"string\">" + szSessionId + "</SessionId></MsgHead>";
}

}  // namespace

// Takes the text between the first tag starting with `<szTag` and the next matching closing tag.
// For example, `<ReturnCode type="int">0</ReturnCode>` gives "0". A self-closing tag or a missing
// closing tag gives "".
std::string XmlText(const std::string& szXml, const std::string& szTag) {
    const auto nOpen = szXml.find("<" + szTag);
    if (nOpen == std::string::npos) return "";
    const auto nStart = szXml.find('>', nOpen);
    if (nStart == std::string::npos || szXml[nStart - 1] == '/') return "";
    const auto nEnd = szXml.find("</" + szTag + ">", nStart);
    return nEnd == std::string::npos ? "" : szXml.substr(nStart + 1, nEnd - nStart - 1);
}

LiveControlClient::~LiveControlClient() {
    // The socket is closed only when one is held, meaning a non-negative descriptor. This includes
    // a socket whose connect failed in Login.
    if (m_hSocket >= 0) close(m_hSocket);
}

// The outgoing frame is an 8-byte header, holding the body length as little-endian in bytes 0 to 3
// and zeros in bytes 4 to 7, followed by the body. The reply header gives the answer length and
// then a trailer length. The trailer is read so that the stream stays aligned, and then dropped.
// Any failure gives "", and callers then find no ReturnCode.
std::string LiveControlClient::Exchange(const std::string& szBody) {
    std::string szFrame(8, '\0');
    const auto nLength = static_cast<std::uint32_t>(szBody.size());
    for (int i = 0; i < 4; ++i) szFrame[i] = static_cast<char>(nLength >> (8 * i));
    if (!SendAll(m_hSocket, szFrame + szBody)) return "";
    std::string szHead, szAnswer, szTrailer;
    if (!ReceiveAll(m_hSocket, szHead, 8) || !ReceiveAll(m_hSocket, szAnswer, LittleEndian32(szHead, 0)) ||
        !ReceiveAll(m_hSocket, szTrailer, LittleEndian32(szHead, 4)))
        return "";
    return szAnswer;
}

bool LiveControlClient::Login(const std::string& address, int port) {
    m_hSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    // A bad address text or a failed connect returns false before any request is sent.
    if (inet_pton(AF_INET, address.c_str(), &server.sin_addr) != 1 ||
        connect(m_hSocket, reinterpret_cast<sockaddr*>(&server), sizeof(server)) != 0)
        return false;
    const std::string szAnswer = Exchange(kXmlHead + "34100</MsgCode></MsgHead><MsgBody><LoginReq><UserName type=\"string\">"
                                          "tolmera</UserName><Password type=\"string\">tolmera</Password></LoginReq></MsgBody></ReqMsg>");
    // The session id is stored for every later request, which sends it through Head.
    m_szSessionId = XmlText(szAnswer, "SessionId");
    return XmlText(szAnswer, "ReturnCode") == "0" && !m_szSessionId.empty();
}

bool LiveControlClient::GetMediaParam(const std::string& confId, int& nStrmId, int& nAudioRate) {
    // The conference id is kept because the UDP port and start-play requests send it too.
    m_szConfID = confId;
    const std::string szAnswer = Exchange(Head(34102, m_szSessionId) + "<MsgBody><GetMediaParamReq><ConfID type=\"string\">" +
                                          confId + "</ConfID><UniType type=\"int\">4</UniType></GetMediaParamReq></MsgBody></ReqMsg>");
    // The stream that carries audio is the one the player shows.
    const auto nAudio = szAnswer.find("<AudSmpRate");
    // Takes the last StreamInfo opening before the first AudSmpRate, so StrmId comes from the
    // stream that holds the audio rate. If either tag is absent, the method returns false.
    const auto nInfo = szAnswer.rfind("<StreamInfo>", nAudio);
    if (nAudio == std::string::npos || nInfo == std::string::npos) return false;
    // atoi gives 0 for missing or non-numeric text. Both outputs are written before ReturnCode is
    // checked, so a failed answer can still change them.
    nStrmId = std::atoi(XmlText(szAnswer.substr(nInfo), "StrmId").c_str());
    nAudioRate = std::atoi(XmlText(szAnswer, "AudSmpRate").c_str());
    return XmlText(szAnswer, "ReturnCode") == "0";
}

bool LiveControlClient::GetUdpPorts(int nStrmId, int nAudioPort, int nVideoPort, int& nServerAudioPort,
                                    int& nServerVideoPort) {
    // The video port goes out as RcvAddress and the audio port as AudRcvAddress, both on
    // 127.0.0.1.
    const std::string szAnswer =
        Exchange(Head(34103, m_szSessionId) + "<MsgBody><GetUDPPortReq><ConfID type=\"string\">" + m_szConfID +
                 "</ConfID><UniType type=\"int\">4</UniType><RecvPortInfoArray><RecvPortInfo><StrmId type=\"int\">" +
                 std::to_string(nStrmId) + "</StrmId><RcvAddress type=\"string\">127.0.0.1:" + std::to_string(nVideoPort) +
                 "</RcvAddress><AudRcvAddress type=\"string\">127.0.0.1:" + std::to_string(nAudioPort) +
                 "</AudRcvAddress></RecvPortInfo></RecvPortInfoArray></GetUDPPortReq></MsgBody></ReqMsg>");
    // atoi keeps only the leading digits of each field. A result of zero or less on either side
    // makes the call fail.
    nServerVideoPort = std::atoi(XmlText(szAnswer, "SndAddress").c_str());
    nServerAudioPort = std::atoi(XmlText(szAnswer, "AudSndAddress").c_str());
    return XmlText(szAnswer, "ReturnCode") == "0" && nServerVideoPort > 0 && nServerAudioPort > 0;
}

bool LiveControlClient::StartPlay(int nAction) {
    // The action value is sent unchanged. Success means only a ReturnCode of "0".
    const std::string szAnswer = Exchange(Head(34104, m_szSessionId) + "<MsgBody><StartPlayReq><ConfID type=\"string\">" +
                                          m_szConfID + "</ConfID><UniType type=\"int\">4</UniType><Action type=\"int\">" +
                                          std::to_string(nAction) + "</Action></StartPlayReq></MsgBody></ReqMsg>");
    return XmlText(szAnswer, "ReturnCode") == "0";
}

}  // namespace rtptest
