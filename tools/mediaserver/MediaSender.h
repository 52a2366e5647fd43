// The media of one session: two UDP data sockets on the server's address (audio and video),
// the hello datagrams that tell where the player listens, and the RTP streams of one MP4
// file paced in real time, with play, pause, seek and stop. One thread per session.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tools/mediaserver/FaultSettings.h"
#include "tools/mediaserver/Socket.h"

namespace mediaserver {

class RequestLog;

class MediaSender {
public:
    struct Setup {
        std::string serverAddress;  // the data sockets bind here, on free ports
        int sessionId = 0;
        std::string mediaPath;      // "" sends nothing
        bool loop = false;          // live: the file plays round and round
        bool logSends = false;      // a "sent" line in the request log for every video picture
        FaultSettings faults;
    };

    MediaSender(Setup setup, RequestLog& log);
    ~MediaSender();  // ends the thread
    MediaSender(const MediaSender&) = delete;
    MediaSender& operator=(const MediaSender&) = delete;

    // Binds the data sockets and starts the thread; false with the reason in `error`.
    bool start(std::string& error);
    int audioPort() const;
    int videoPort() const;

    // Where media go until a hello datagram tells otherwise (port 0: that channel has none).
    void setPlayer(const std::string& host, int audioPort, int videoPort);
    void play();                 // from the start, or on from where it paused
    void pause();
    void seek(double seconds);   // goes on from the key frame at or before `seconds`
    void stop();                 // stops sending; the next play starts from the beginning

private:
    enum Channel { kAudio = 0, kVideo = 1 };
    void run();
    void serveDatagrams(int waitMs);
    void logState(const std::string& state, const std::string& extra = "");

    Setup setup_;
    RequestLog& log_;
    Socket sockets_[2];
    std::thread thread_;
    std::atomic<bool> quit_{false};

    std::mutex mutex_;  // guards everything below
    sockaddr_in destination_[2]{};
    bool helloSeen_[2] = {false, false};
    bool playing_ = false;
    bool ended_ = false;  // the file played to its end (on demand)
    bool rewind_ = false;
    std::optional<double> seekTo_;
};

}  // namespace mediaserver
