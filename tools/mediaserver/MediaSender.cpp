// Paced RTP sending of one session's file, and the hello datagrams of its player.
#include "tools/mediaserver/MediaSender.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/mediaserver/MediaSource.h"
#include "tools/mediaserver/PacketFaults.h"
#include "tools/mediaserver/RequestLog.h"
#include "tools/mediaserver/RtpPacketizer.h"

namespace mediaserver {

namespace {

// Payload types handed to the packetizers when they open.
constexpr int kVideoPayloadType = 96;
constexpr int kAudioPayloadType = 97;
const char* const kChannelNames[2] = {"audio", "video"};

using Clock = std::chrono::steady_clock;

// Three decimals, so 12.3456 is logged as "12.346".
std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

}  // namespace

MediaSender::MediaSender(Setup setup, RequestLog& log) : setup_(std::move(setup)), log_(log) {}

// quit_ is checked on each pass of run, whose poll waits last at most 50 ms, so the join returns
// soon after.
MediaSender::~MediaSender() {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
}

// Each socket binds port 0 so the system picks the port that audioPort and videoPort report
// afterwards; the send buffer request is not checked, and the thread starts only once both sockets
// are bound.
bool MediaSender::start(std::string& error) {
    for (auto& socket : sockets_) {
        socket = Socket::bindUdp(setup_.serverAddress, 0, error);
        if (!socket.valid()) return false;
        const int size = 655360;
        setsockopt(socket.fd(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

int MediaSender::audioPort() const { return localPort(sockets_[kAudio].fd()); }

int MediaSender::videoPort() const { return localPort(sockets_[kVideo].fd()); }

// A channel that has already accepted a hello keeps the hello's source address; only the others
// take host and the given port.
void MediaSender::setPlayer(const std::string& host, int audioPort, int videoPort) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int ports[2] = {audioPort, videoPort};
    for (int channel = 0; channel < 2; ++channel) {
        if (helloSeen_[channel]) continue;
        destination_[channel] = sockaddr_in{};
        destination_[channel].sin_family = AF_INET;
        destination_[channel].sin_port = htons(static_cast<uint16_t>(ports[channel]));
        inet_pton(AF_INET, host.c_str(), &destination_[channel].sin_addr);
    }
}

void MediaSender::play() {
    std::lock_guard<std::mutex> lock(mutex_);
    playing_ = true;
}

void MediaSender::pause() {
    std::lock_guard<std::mutex> lock(mutex_);
    playing_ = false;
}

// run picks up and clears seekTo_ on its next pass, so a second seek before then replaces the
// first.
void MediaSender::seek(double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    seekTo_ = seconds;
    // A seek after the end plays on from the new position; a paused stream stays paused.
    if (ended_) playing_ = true;
    ended_ = false;
}

// rewind_ makes run seek to 0 and log "stopped" rather than "seek" or "paused".
void MediaSender::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    playing_ = false;
    ended_ = false;
    rewind_ = true;
}

void MediaSender::logState(const std::string& state, const std::string& extra) {
    RequestLog::Fields fields = {{"session", std::to_string(setup_.sessionId)}, {"state", state}};
    if (!extra.empty()) fields.emplace_back("position", extra);
    log_.write("media", fields);
}

// This poll is the only wait in run, so it also serves as the pacing sleep.
void MediaSender::serveDatagrams(int waitMs) {
    pollfd waiting[2] = {{sockets_[kAudio].fd(), POLLIN, 0}, {sockets_[kVideo].fd(), POLLIN, 0}};
    if (::poll(waiting, 2, waitMs) <= 0) return;
    for (int channel = 0; channel < 2; ++channel) {
        if (!(waiting[channel].revents & POLLIN)) continue;
        unsigned char buffer[2048];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC makes got the full datagram length even beyond 2048 bytes, so the logged size
        // is true and a long datagram cannot pass as an 8-byte hello.
        const ssize_t got = ::recvfrom(sockets_[channel].fd(), buffer, sizeof buffer, MSG_TRUNC | MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) continue;
        const bool hello = got == 8 && buffer[0] == 0xFE && buffer[1] == 0xFE && buffer[2] == 0xFE && buffer[3] == 0xFE;
        if (!hello) {
            log_.write("datagram", {{"session", std::to_string(setup_.sessionId)},
                                    {"channel", kChannelNames[channel]},
                                    {"from", describe(from)},
                                    {"bytes", std::to_string(got)}});
            continue;
        }
        // The last four bytes are the session id, little-endian: 07 00 00 00 gives 7.
        const int32_t id = static_cast<int32_t>(static_cast<uint32_t>(buffer[4]) | static_cast<uint32_t>(buffer[5]) << 8 |
                                                static_cast<uint32_t>(buffer[6]) << 16 |
                                                static_cast<uint32_t>(buffer[7]) << 24);
        const bool accepted = id == setup_.sessionId;
        log_.write("hello", {{"session", std::to_string(id)},
                             {"channel", kChannelNames[channel]},
                             {"from", describe(from)},
                             {"accepted", accepted ? "1" : "0"}});
        // The player's real source address replaces the one from setPlayer, and helloSeen_ keeps
        // later setPlayer calls from overwriting it.
        if (accepted) {
            std::lock_guard<std::mutex> lock(mutex_);
            destination_[channel] = from;
            helloSeen_[channel] = true;
        }
    }
}

// The sender thread opens the file, then each pass copies the control flags under the mutex,
// applies stop and seek, and sends the next frame through the fault filter once the wall clock
// reaches its time.
void MediaSender::run() {
    MediaSource source;
    RtpPacketizer packetizers[2];
    bool ready[2] = {false, false};
    std::string error;
    // An empty path or a failed open leaves both channels not ready, so canSend is false, playing
    // never turns true and the loop only serves datagrams.
    if (!setup_.mediaPath.empty()) {
        if (!source.open(setup_.mediaPath, error)) {
            log_.write("media", {{"session", std::to_string(setup_.sessionId)}, {"state", "error"}, {"reason", error}});
        } else {
            if (source.hasAudio()) ready[kAudio] = packetizers[kAudio].open(source.audioParameters(), kAudioPayloadType, error);
            if (source.hasVideo()) ready[kVideo] = packetizers[kVideo].open(source.videoParameters(), kVideoPayloadType, error);
            if (!error.empty()) log_.write("media", {{"session", std::to_string(setup_.sessionId)}, {"state", "error"}, {"reason", error}});
        }
    }
    // Seeds differ by session and channel: seed 1 and session 7 give 15 for audio and 16 for
    // video, so a run with the same seed repeats its faults.
    PacketFaults faults[2] = {PacketFaults(setup_.faults, setup_.faults.seed + setup_.sessionId * 2u),
                              PacketFaults(setup_.faults, setup_.faults.seed + setup_.sessionId * 2u + 1)};
    const bool canSend = ready[kAudio] || ready[kVideo];
    const double audioClock = source.hasAudio() ? source.audioRate() : 0;

    std::optional<MediaFrame> pending;
    bool wasPlaying = false;
    bool anchored = false;
    Clock::time_point anchorWall;
    double anchorMedia = 0;
    double loopOffset = 0;  // live: the length of the passes already played
    double passEnd = 0;     // live: the end of the frames of this pass
    bool framesThisPass = false;

    while (!quit_) {
        bool playing;
        std::optional<double> seekTo;
        bool rewind;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            playing = playing_ && canSend;
            seekTo = seekTo_;
            seekTo_.reset();
            rewind = rewind_;
            rewind_ = false;
        }
        // A stop is a seek to 0 that logs "stopped" instead.
        if (rewind) {
            seekTo = 0.0;
            logState("stopped");
        }
        // A seek drops the pending frame, the packetizer's held audio frame and the faults' held
        // packets, restarts the loop count and re-anchors so pacing starts from the new position.
        if (seekTo && canSend) {
            source.seek(*seekTo);
            pending.reset();
            packetizers[kAudio].discardHeldFrame();
            faults[kAudio].clear();
            faults[kVideo].clear();
            loopOffset = passEnd = 0;
            framesThisPass = false;
            anchored = false;
            if (!rewind) logState("seek", seconds(*seekTo));
        }
        // Any change of state re-anchors, so time spent paused does not make the next frames late.
        if (playing != wasPlaying) {
            if (playing) logState("playing");
            else if (!rewind) logState("paused");
            wasPlaying = playing;
            anchored = false;
        }
        if (!playing) {
            serveDatagrams(50);
            continue;
        }
        if (!pending) {
            MediaFrame frame;
            const MediaSource::Next next = source.next(frame, error);
            if (next == MediaSource::Next::frame) {
                pending = std::move(frame);
                framesThisPass = true;
                passEnd = std::max(passEnd, pending->pts + std::max(pending->duration, 0.0));
            } else if (next == MediaSource::Next::end && setup_.loop && framesThisPass) {
                loopOffset += passEnd > 0 ? passEnd : std::max(source.durationSeconds(), 1.0);
                passEnd = 0;
                framesThisPass = false;
                source.seek(0);
                continue;
            } else {
                if (next == MediaSource::Next::failed) {
                    log_.write("media", {{"session", std::to_string(setup_.sessionId)}, {"state", "error"}, {"reason", error}});
                }
                logState("ended");
                std::lock_guard<std::mutex> lock(mutex_);
                playing_ = false;
                ended_ = true;
                wasPlaying = false;
                continue;
            }
        }
        // Pacing follows decode order (dts), while RTP timestamps below use pts.
        const double mediaTime = pending->dts + loopOffset;
        const auto now = Clock::now();
        // The first frame after a re-anchor goes out at once; later ones are due at anchorWall
        // plus their media distance, so anchored at 10.0 a frame at 10.5 is due 500 ms later.
        if (!anchored) {
            anchorWall = now;
            anchorMedia = mediaTime;
            anchored = true;
        }
        const auto due = anchorWall + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(mediaTime - anchorMedia));
        // Waiting in steps of at most 50 ms rechecks the flags, so pause, seek and stop apply
        // promptly.
        if (due > now + std::chrono::milliseconds(1)) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
            serveDatagrams(static_cast<int>(std::min<long long>(wait, 50)));
            continue;
        }
        // More than a second late, the next frame re-anchors so the backlog is not sent in a
        // burst.
        if (now - due > std::chrono::seconds(1)) anchored = false;  // fell far behind: catch up no more

        const int channel = pending->video ? kVideo : kAudio;
        if (ready[channel]) {
            const double position = pending->pts + loopOffset;
            const double clock = pending->video ? 90000.0 : audioClock;
            // Position times clock, rounded and cut to 32 bits: 2.5 s of video gives 225000, and
            // at 48000 Hz audio 120000.
            const auto timestamp = static_cast<uint32_t>(static_cast<uint64_t>(std::llround(position * clock)));
            std::vector<RtpPacketizer::Datagram> packets, wire;
            packetizers[channel].write(pending->packet.get(), timestamp, packets);
            // The fault filter may drop, duplicate, hold back or add datagrams, so wire can differ
            // from packets.
            for (auto& packet : packets) faults[channel].apply(std::move(packet), wire);
            sockaddr_in to;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                to = destination_[channel];
            }
            // While the destination port is zero nothing is sent, but the frame is still consumed
            // so the stream keeps its pace.
            if (to.sin_port != 0) {
                const auto sent = Clock::now();
                for (const auto& datagram : wire) {
                    ::sendto(sockets_[channel].fd(), datagram.data(), datagram.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&to), sizeof to);
                }
                // The send clock of each picture, for measuring the way to the screen.
                if (setup_.logSends && pending->video && !wire.empty()) {
                    // steady_clock has its own epoch, so this value compares only with readings of
                    // the same clock on this machine.
                    char clock[32];
                    std::snprintf(clock, sizeof clock, "%.6f",
                                  std::chrono::duration<double>(sent.time_since_epoch()).count());
                    log_.write("sent", {{"session", std::to_string(setup_.sessionId)},
                                        {"position", seconds(pending->pts)},
                                        {"clock", clock}});
                }
            }
        }
        // The frame is consumed even when its channel is not ready, so a file whose video failed
        // to open still paces its audio.
        pending.reset();
    }
}

}  // namespace mediaserver
