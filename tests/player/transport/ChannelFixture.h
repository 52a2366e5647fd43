// The fixture of the UDP data channel tests: the session controller in a network namespace of
// the test's own (so the fixed ports 10000 and 20000 are free), its stream notifications
// received through a message-only window, and plain UDP sockets as the server's side.
#pragma once

#include "platform/messaging/MessageLoop.h"
#include "player/session/CManager.h"
#include "player/shell/CLog.h"
#include "player/shell/PlayerMessages.h"
#include "tests/player/transport/RtpPackets.h"
#include "tests/support/CManagerTestAccess.h"
#include "tests/support/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace rtptest {


// A plain UDP socket of the test, bound to `address`:`port` (0: any free port).
class PeerSocket {
public:
    // Binds a datagram socket to the given address and port, and then reads the real port back
    // with getsockname. A port of 0 therefore reports the port the kernel chose. If bind fails,
    // bound() gives false, but port_ is still filled from whatever getsockname returns.
    explicit PeerSocket(std::uint16_t port = 0, std::uint32_t address = INADDR_LOOPBACK) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_addr.s_addr = htonl(address);
        bound.sin_port = htons(port);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&bound), sizeof(bound)) == 0;
        socklen_t length = sizeof(bound);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length);
        port_ = ntohs(bound.sin_port);
    }
    // The socket is closed exactly once here, because copy construction and copy assignment are
    // deleted below.
    ~PeerSocket() { close(fd_); }
    PeerSocket(const PeerSocket&) = delete;
    PeerSocket& operator=(const PeerSocket&) = delete;

    bool bound() const { return bound_; }
    std::uint16_t port() const { return port_; }
    void sendTo(std::uint16_t port, const Bytes& datagram) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
    // The next datagram within `waitMs` and the port it came from; empty when none came.
    Bytes receive(int waitMs, std::uint16_t* fromPort = nullptr) const {
        // A timeout (0) or an error (-1) from poll ends the wait with an empty result.
        // MSG_DONTWAIT then keeps recvfrom from blocking even if the datagram has gone by the time
        // it runs.
        pollfd waiter{fd_, POLLIN, 0};
        if (poll(&waiter, 1, waitMs) != 1) return {};
        // 65536 bytes is more than any UDP payload can hold, so no datagram is cut short. The
        // buffer is then shrunk to the received length.
        Bytes buffer(65536);
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        const ssize_t received = recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                          reinterpret_cast<sockaddr*>(&from), &length);
        if (received < 0) return {};
        // The sender's port is written only when a datagram actually arrived, so on an empty
        // result the caller's variable keeps its old value.
        if (fromPort) *fromPort = ntohs(from.sin_port);
        buffer.resize(static_cast<std::size_t>(received));
        return buffer;
    }

private:
    int fd_ = -1;
    bool bound_ = false;
    std::uint16_t port_ = 0;
};

// One record per WM_PLAYER_STREAM_CHANGE message, kept in the order the window received them.
struct StreamChange {
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

class ChannelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A non-empty string aborts SetUp here, before manager_ is set, which is why TearDown
        // returns early when manager_ is null.
        ASSERT_EQ(testsupport::enterPrivateNetwork(), "");
        CLog::GetInstance()->SetLevel(1);
        loop_.setUiThread();
        // The handler records only stream-change messages and returns 0 for every message it
        // receives.
        window_ = loop_.createMessageOnlyWindow([this](auto, unsigned int message, auto wParam, auto lParam) {
            if (message == WM_PLAYER_STREAM_CHANGE) changes_.push_back({wParam, lParam});
            return std::intptr_t{0};
        });
        manager_ = CManager::GetInstance();
        manager_->SetMainWnd(window_);
        access_ = std::make_unique<CManagerTestAccess>(manager_);
        // The manager is obtained through GetInstance and released in TearDown. Its flags, play
        // settings, address and every assembler are set here, so each test starts from the same
        // values.
        access_->Stop() = 0;
        access_->StreamSeen() = 0;
        access_->PlayType() = 1;
        access_->AudioSampleRate() = 48000;
        std::strcpy(access_->Addr(), "127.0.0.1");
        for (auto& assembler : access_->Assembler()) assembler.Reset();
    }

    void TearDown() override {
        if (!manager_) return;
        // The stop flag is set and UDP is shut down before the receive thread is joined. The
        // window and the manager instance are released only after that join has returned.
        access_->Stop() = 1;
        manager_->UnInitUDP();
        access_->RecvDataThread().join();
        loop_.unregisterWindow(window_);
        access_.reset();
        CManager::ReleaseInstance();
    }

    // Pumps the message loop until at least `count` changes have been recorded since SetUp, or
    // until `limit` passes. It returns whatever dispatchUntil reports.
    bool waitForChanges(std::size_t count, std::chrono::milliseconds limit) {
        return loop_.dispatchUntil([&] { return changes_.size() >= count; }, limit);
    }
    std::uint16_t localPort(int channel) { return static_cast<std::uint16_t>(access_->LocalPort(channel)); }
    // The address of the manager's stream record, as an integer, so tests can compare it with a
    // recorded lParam.
    std::intptr_t streamRecord() { return reinterpret_cast<std::intptr_t>(&access_->StreamInfo()); }

    // A whole picture in one packet, as the video channel's assembler completes it at once.
    Bytes videoFrame() {
        // Each call advances the sequence by 1 and the timestamp by 3600. The first frame carries
        // sequence 1 and timestamp 3600, the second 2 and 7200, and every packet has its marker
        // set.
        ++seq_;
        ts_ += 3600;
        return rtpPacket(seq_, ts_, true, {0x41, 0x9A, 0x02, 0x03, 0x04});
    }
    Bytes audioPacket() {
        // The timestamp is the sequence times 1024, so the packets carry 1024, 2048, 3072 and so
        // on. The multiplication is done in unsigned arithmetic.
        ++audioSeq_;
        return rtpPacket(audioSeq_, audioSeq_ * 1024u, true, {0x00, 0x10, 0x00, 0x18, 0x21, 0x10, 0x05});
    }

    platform::MessageLoop& loop_ = platform::MessageLoop::instance();
    platform::WindowHandle window_ = 0;
    CManager* manager_ = nullptr;
    std::unique_ptr<CManagerTestAccess> access_;
    std::vector<StreamChange> changes_;
    // All counters start from zero in every test, because gtest builds a new fixture for each one.
    std::uint16_t seq_ = 0, audioSeq_ = 0;
    std::uint32_t ts_ = 0;
};

}  // namespace rtptest
