// The web endpoint: HTTP POST /http/basic.action on the server's address (port 80 by
// default), answering camera commands (30005), the merge-mode question (30006) and layout
// directions (30007, which change the merge mode), with the web faults applied.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/mediaserver/ServerOptions.h"

namespace httplib {
class Server;
}

namespace mediaserver {

class RequestLog;

class WebEndpoint {
public:
    WebEndpoint(const ServerOptions& options, RequestLog& log);
    ~WebEndpoint();
    WebEndpoint(const WebEndpoint&) = delete;
    WebEndpoint& operator=(const WebEndpoint&) = delete;

    bool bind(std::string& error);
    void start();
    void stop();

private:
    std::string answer(const std::string& body);

    const ServerOptions& options_;
    RequestLog& log_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> listenEnded_{false};
    std::mutex mutex_;  // guards the merge mode and the stop flag
    std::condition_variable stopped_;
    bool stopping_ = false;
    int mergeMode_;
};

}  // namespace mediaserver
