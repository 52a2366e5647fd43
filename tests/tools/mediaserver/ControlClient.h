// A small client of the control protocol for the simulator's tests: it sends the requests
// exactly as the player words them and reads the framed answers.
#pragma once

#include <tinyxml2.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace mediaservertest {

struct Answer {
    std::string text;
    int code = -1;
    int returnCode = -1;
    std::string sessionId;
    bool hasBody = false;
    uint32_t trailerLength = 0;
    std::shared_ptr<tinyxml2::XMLDocument> document;

    // The text of the element at a path below MsgBody ("GetUDPPortResp/ConfID"); "" when absent.
    std::string bodyText(const std::string& path) const;
    const tinyxml2::XMLElement* bodyElement(const std::string& path) const;
};

class ControlClient {
public:
    ControlClient() = default;
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    // Connects with a bounded wait; false when refused or unreachable.
    bool connect(const std::string& address, int port);
    void close();
    int fd() const { return fd_; }

    // Sends one frame (the body, then `trailer` bytes behind it).
    bool send(const std::string& body, const std::string& trailer = "");
    // Reads one frame within `timeout`; nullopt on timeout, close or a malformed frame.
    std::optional<Answer> receive(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::optional<Answer> request(const std::string& body) { return send(body) ? receive() : std::nullopt; }
    // True when the server closed the connection within `timeout`.
    bool closedByPeer(std::chrono::milliseconds timeout);

    // The requests as the player words them.
    static std::string login(int code);  // 34100 or 35101
    static std::string heartbeat(int code, const std::string& session);
    static std::string mediaParam(const std::string& session, const std::string& confId, int uniType);
    static std::string udpPort(const std::string& session, const std::string& confId, int uniType,
                               const std::string& videoAddress, const std::string& audioAddress);
    static std::string startPlay(const std::string& session, const std::string& confId, int uniType, int action);
    static std::string vodFile(const std::string& fileName);
    static std::string vodPort(const std::string& session, int audioPort, int videoPort);
    static std::string vodStart(const std::string& confId, const std::string& session);
    static std::string vodOper(int operType, int seekTime);

private:
    bool readExact(void* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline);
    int fd_ = -1;
};

// Parses an answer text (without the frame head).
Answer parseAnswer(const std::string& text);

}  // namespace mediaservertest
