// Accepting control connections.
#include "tools/mediaserver/ControlServer.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "tools/mediaserver/RequestLog.h"

namespace mediaserver {

// Session ids start at options.firstSessionId; the one atomic counter is handed by reference to
// every connection through Shared, so all connection threads draw their ids from it.
ControlServer::ControlServer(const ServerOptions& options, RequestLog& log, int liveAudioRate)
    : options_(options), log_(log), liveAudioRate_(liveAudioRate), nextSessionId_(options.firstSessionId) {}

// Destroying the server stops it, which joins the accept thread and every connection thread before
// any member goes away.
ControlServer::~ControlServer() { stop(); }

// listeners_[0] is the live port and listeners_[1] the on-demand port; the first failing bind or
// listen leaves its reason in `error` and returns false.
bool ControlServer::bind(std::string& error) {
    const int ports[2] = {options_.livePort, options_.vodPort};
    for (int i = 0; i < 2; ++i) {
        // Bound now, so a busy address shows at once.
        listeners_[i] = Socket::bindTcp(options_.address, ports[i], error);
        if (!listeners_[i].valid()) return false;
    }
    // Without a refusing fault the ports listen before the server says it is ready.
    listening_ = !options_.faults.refuseConnections && options_.faults.acceptAfterSeconds <= 0;
    for (auto& listener : listeners_) {
        if (listening_ && ::listen(listener.fd(), 16) != 0) {
            error = std::string("listen: ") + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// Must follow a successful bind, since acceptLoop polls both listener descriptors.
void ControlServer::start() { acceptThread_ = std::thread([this] { acceptLoop(); }); }

// stopping_ is set first so acceptLoop leaves within one poll timeout (100 ms) or sleep (20 ms);
// served_ is walked only after that thread is joined, as acceptLoop otherwise is its only user.
void ControlServer::stop() {
    stopping_ = true;
    if (acceptThread_.joinable()) acceptThread_.join();
    reap(true);
}

// With all false only connections whose run has set finished are joined, so join returns at once;
// with all true each is woken first so its blocked run returns and join does not hang.
void ControlServer::reap(bool all) {
    for (auto it = served_.begin(); it != served_.end();) {
        if (all) it->connection->wake();
        if (all || it->connection->finished()) {
            it->thread.join();
            it = served_.erase(it);
        } else {
            ++it;
        }
    }
}

void ControlServer::acceptLoop() {
    // The accept-after delay counts from the start of this thread, not from bind.
    const auto started = std::chrono::steady_clock::now();
    while (!stopping_) {
        if (!listening_) {
            const bool due = !options_.faults.refuseConnections &&
                             std::chrono::steady_clock::now() - started >=
                                 std::chrono::duration<double>(options_.faults.acceptAfterSeconds);
            if (!due) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            for (auto& listener : listeners_) ::listen(listener.fd(), 16);
            listening_ = true;
            // Clients that were refused so far can tell from the log when to try again.
            log_.write("listening", {{"live", std::to_string(options_.livePort)},
                                     {"vod", std::to_string(options_.vodPort)}});
        }
        pollfd waiting[2] = {{listeners_[0].fd(), POLLIN, 0}, {listeners_[1].fd(), POLLIN, 0}};
        // The 100 ms timeout bounds how long a stop waits and how often finished connections are
        // reaped.
        const int ready = ::poll(waiting, 2, 100);
        reap(false);
        if (ready <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (!(waiting[i].revents & POLLIN)) continue;
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            Socket accepted(::accept4(listeners_[i].fd(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
            if (!accepted.valid()) continue;
            if (static_cast<int>(served_.size()) >= options_.maxConnections) {
                log_.write("refused", {{"port", std::to_string(i == 0 ? options_.livePort : options_.vodPort)},
                                       {"from", describe(peer)},
                                       {"reason", "too-many-connections"}});
                continue;
            }
            // Shared holds references into this server, so every connection must end before it;
            // stop ensures that by joining them.
            ControlConnection::Shared shared{options_, log_, nextSessionId_, stopping_, liveAudioRate_};
            Served served;
            served.connection = std::make_unique<ControlConnection>(shared, std::move(accepted), i == 0, peer);
            // The raw pointer stays valid for the thread because the list node keeps the
            // unique_ptr in place until reap joins the thread and erases it.
            ControlConnection* connection = served.connection.get();
            served.thread = std::thread([connection] { connection->run(); });
            served_.push_back(std::move(served));
        }
    }
}

}  // namespace mediaserver
