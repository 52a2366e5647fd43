// The player's side of a live session's control exchange, spoken by the test itself (login,
// media parameters, UDP ports, start and stop), so the media server simulator sends its RTP
// to the UDP data channels while no session controller drives them.
#pragma once

#include <string>

namespace rtptest {

class LiveControlClient {
public:
    LiveControlClient() = default;
    ~LiveControlClient();
    LiveControlClient(const LiveControlClient&) = delete;
    LiveControlClient& operator=(const LiveControlClient&) = delete;

    // Connects to the live control port of `address` and logs in; false on any failure.
    bool Login(const std::string& address, int port = 30002);
    // Asks for the media parameters of conference `confId` (composite mode); the stream id
    // and the audio rate value of the answer.
    bool GetMediaParam(const std::string& confId, int& nStrmId, int& nAudioRate);
    // Announces the player's receive ports on 127.0.0.1; the server's data ports of the answer.
    bool GetUdpPorts(int nStrmId, int nAudioPort, int nVideoPort, int& nServerAudioPort, int& nServerVideoPort);
    // Action 1 starts the media, 0 stops them.
    bool StartPlay(int nAction);

    const std::string& SessionId() const { return m_szSessionId; }

private:
    // Sends one request frame and returns the body of the answer frame ("" on failure).
    std::string Exchange(const std::string& szBody);

    int m_hSocket = -1;
    std::string m_szSessionId;
    std::string m_szConfID;
};

// The text of the first element named `szTag` in `szXml` ("" when there is none).
std::string XmlText(const std::string& szXml, const std::string& szTag);

}  // namespace rtptest
