// The control ports: TCP 30002 (live) and 30003 (on demand) on the server's address. One
// thread accepts on both; each connection is served by a ControlConnection on its own
// thread. Stopping ends every connection and joins every thread.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "tools/mediaserver/ControlConnection.h"
#include "tools/mediaserver/ServerOptions.h"
#include "tools/mediaserver/Socket.h"

namespace mediaserver {

class RequestLog;

class ControlServer {
public:
    ControlServer(const ServerOptions& options, RequestLog& log, int liveAudioRate);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Binds both ports. They listen at once, after --accept-after, or (with
    // --refuse-connections) never: a bound port that does not listen refuses connections.
    bool bind(std::string& error);
    void start();
    void stop();

private:
    struct Served {
        std::unique_ptr<ControlConnection> connection;
        std::thread thread;
    };
    void acceptLoop();
    void reap(bool all);

    const ServerOptions& options_;
    RequestLog& log_;
    int liveAudioRate_;
    std::atomic<int> nextSessionId_;
    std::atomic<bool> stopping_{false};
    Socket listeners_[2];  // live, on demand
    bool listening_ = false;
    std::thread acceptThread_;
    std::list<Served> served_;
};

}  // namespace mediaserver
