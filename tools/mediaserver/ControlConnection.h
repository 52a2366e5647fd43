// One control connection: reads frames (two little-endian lengths, an XML body, a
// trailer), answers every message of the live or on-demand catalogue, keeps the session
// it logged in and owns that session's media sender. Faults of the control connection
// (closing, going silent, trailers, split frames, oversized bodies, return codes, a wrong
// ConfID) are applied here.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "tools/mediaserver/ControlAnswer.h"
#include "tools/mediaserver/RequestLog.h"
#include "tools/mediaserver/ServerOptions.h"
#include "tools/mediaserver/Socket.h"

namespace tinyxml2 {
class XMLElement;
}

namespace mediaserver {

class MediaSender;

class ControlConnection {
public:
    // What every connection shares with the server.
    struct Shared {
        const ServerOptions& options;
        RequestLog& log;
        std::atomic<int>& nextSessionId;
        const std::atomic<bool>& stopping;
        int liveAudioRate;  // AAC core rate of the live file, 0 when it has no audio
    };

    static constexpr uint32_t kMaxFramePart = 65536;  // longest body or trailer read

    ControlConnection(Shared shared, Socket socket, bool live, const sockaddr_in& peer);
    ~ControlConnection();
    ControlConnection(const ControlConnection&) = delete;
    ControlConnection& operator=(const ControlConnection&) = delete;

    // Serves the connection until the peer closes it, a fault closes it, or the server stops.
    void run();
    // Wakes run() from another thread (the server is stopping).
    void wake() const { socket_.shutdownBoth(); }
    bool finished() const { return finished_; }

private:
    ControlAnswer answer(int code, const std::string& headSession, const tinyxml2::XMLElement* body,
                         RequestLog::Fields& fields);
    ControlAnswer answerLive(int code, int returnCode, const tinyxml2::XMLElement* body, RequestLog::Fields& fields);
    ControlAnswer answerVod(int code, int returnCode, const tinyxml2::XMLElement* body, RequestLog::Fields& fields);
    bool knownConference(const std::string& confId) const;
    std::string echoedConference(const std::string& confId) const;
    bool startMedia(const std::string& path, int audioPort, int videoPort);
    void send(const std::string& text);
    bool pastDeadline(double seconds) const;

    Shared shared_;
    Socket socket_;
    bool live_;
    int port_;
    std::string peerHost_;
    std::string peer_;
    std::chrono::steady_clock::time_point accepted_;
    std::atomic<bool> finished_{false};

    int sessionId_ = 0;  // 0 until a login
    std::string confId_;
    std::string vodPath_;
    std::unique_ptr<MediaSender> media_;
};

}  // namespace mediaserver
