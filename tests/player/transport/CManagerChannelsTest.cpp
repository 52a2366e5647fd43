// The UDP data channels of the session controller over real loopback sockets, in a network
// namespace of the test's own so the fixed ports 10000 and 20000 are free: the port search,
// the hello datagram, the stream notifications, refusals that never stall the channel, and
// the receive thread ending on the stop flag.
#include "tests/player/transport/ChannelFixture.h"
#include "tests/support/LogReader.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;
using rtptest::Bytes;
using rtptest::PeerSocket;
using rtptest::rtpPacket;

using CManagerChannelsTest = rtptest::ChannelFixture;

TEST_F(CManagerChannelsTest, BindsFrom10000ThenFrom20000) {
    ASSERT_EQ(manager_->InitUDP(0), 1);
    EXPECT_EQ(localPort(0), 10000);
    EXPECT_EQ(localPort(1), 10001);
    // The sockets really hold those ports.
    EXPECT_FALSE(PeerSocket(10000, INADDR_ANY).bound());
    EXPECT_FALSE(PeerSocket(10001, INADDR_ANY).bound());

    access_->Stop() = 1;
    manager_->UnInitUDP();
    access_->RecvDataThread().join();
    access_->Stop() = 0;
    ASSERT_EQ(manager_->InitUDP(1), 1);
    EXPECT_EQ(localPort(0), 20000);
    EXPECT_EQ(localPort(1), 20001);
    EXPECT_TRUE(PeerSocket(10000, INADDR_ANY).bound());
    EXPECT_TRUE(PeerSocket(10001, INADDR_ANY).bound());
}

TEST_F(CManagerChannelsTest, NewStartWithoutReleaseEndsTheEarlierReceiveThread) {
    ASSERT_EQ(manager_->InitUDP(0), 1);
    ASSERT_EQ(manager_->InitUDP(1), 1);
    EXPECT_TRUE(PeerSocket(10000, INADDR_ANY).bound());
    EXPECT_TRUE(PeerSocket(10001, INADDR_ANY).bound());
    PeerSocket server;
    server.sendTo(localPort(1), videoFrame());
    ASSERT_TRUE(waitForChanges(1, 5000ms));
    EXPECT_EQ(changes().size(), 1u);
}

TEST_F(CManagerChannelsTest, TakenPortsMoveTheSearchOn) {
    PeerSocket taken0(10000), taken1(10001);
    ASSERT_TRUE(taken0.bound() && taken1.bound());
    ASSERT_EQ(manager_->InitUDP(0), 1);
    EXPECT_EQ(localPort(0), 10002);
    EXPECT_EQ(localPort(1), 10003);
    EXPECT_TRUE(testsupport::logContains("UDP Bind Error, Erro Code Is 1, Err Text Is Bind Exception : Error number is " +
                                         std::to_string(EADDRINUSE) + "\n"));
}

TEST_F(CManagerChannelsTest, ExhaustedPortSearchIsAFailedStart) {
    std::vector<std::unique_ptr<PeerSocket>> taken;
    for (int port = 20000; port < 20000 + CManager::UDP_PORT_SEARCH; ++port)
        taken.push_back(std::make_unique<PeerSocket>(static_cast<std::uint16_t>(port), INADDR_ANY));
    EXPECT_EQ(manager_->InitUDP(1), 0);
    EXPECT_TRUE(testsupport::logContains("UDP Bind Error, no free port from 20000 to 20999"));
    EXPECT_FALSE(access_->UdpSocket()[0].IsOpen());
    EXPECT_FALSE(access_->UdpSocket()[1].IsOpen());
    EXPECT_FALSE(access_->RecvDataThread().joinable());
}

TEST_F(CManagerChannelsTest, SocketThatCannotBeMadeIsAFailedStart) {
    CLog::Print(CLog::GetInstance(), 1, "the log file is open before the descriptors run out");
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit lowered = saved;
    lowered.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> fillers;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
    const int result = manager_->InitUDP(0);
    for (int fd : fillers) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(result, 0);
    EXPECT_TRUE(testsupport::logContains("UDP Create Error, Erro Code Is 0, Err Text Is Create Exception : Error number is " +
                                         std::to_string(EMFILE) + "\n"));
    EXPECT_FALSE(access_->RecvDataThread().joinable());
}

TEST_F(CManagerChannelsTest, HelloDatagramCarriesTheSessionIdLittleEndian) {
    ASSERT_EQ(manager_->InitUDP(0), 1);
    PeerSocket server0, server1;
    struct HelloCase {
        const char* sessionId;
        int port0, port1;  // 0: no server port; above 0xFFFF: only the low 16 bits count
        Bytes expected;
    };
    const std::vector<HelloCase> cases = {
        {"1234567", server0.port(), server1.port(), {0xFE, 0xFE, 0xFE, 0xFE, 0x87, 0xD6, 0x12, 0x00}},
        {"abc", server0.port(), server1.port(), {0xFE, 0xFE, 0xFE, 0xFE, 0x00, 0x00, 0x00, 0x00}},
        {"-2", server0.port(), server1.port() | 0x70000, {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"77", 0, server1.port(), {0xFE, 0xFE, 0xFE, 0xFE, 0x4D, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sessionId);
        std::strcpy(access_->SessionId(), c.sessionId);
        access_->ServerPort(0) = c.port0;
        access_->ServerPort(1) = c.port1;
        EXPECT_EQ(manager_->SendUserData(), 1);
        std::uint16_t from = 0;
        // Channel 1 sends after channel 0, so once its hello is here channel 0's would be too.
        EXPECT_EQ(server1.receive(5000, &from), c.expected);
        EXPECT_EQ(from, localPort(1));
        if (c.port0 == 0) {
            EXPECT_TRUE(server0.receive(0).empty());
        } else {
            EXPECT_EQ(server0.receive(5000, &from), c.expected);
            EXPECT_EQ(from, localPort(0));
        }
    }
}

// Live sessions are told when the stream went away; on-demand ones never are.
class StreamSilenceTest : public CManagerChannelsTest, public ::testing::WithParamInterface<int> {};

TEST_P(StreamSilenceTest, NotifiesAppearanceOnceAndSilenceOnlyInLive) {
    access_->PlayType() = GetParam();
    const bool live = GetParam() != 3;
    ASSERT_EQ(manager_->InitUDP(0), 1);
    PeerSocket server;

    // Audio alone is no appearance of the video stream.
    server.sendTo(localPort(0), audioPacket());
    for (int i = 0; i < 3; ++i) server.sendTo(localPort(1), videoFrame());
    ASSERT_TRUE(waitForChanges(1, 5000ms));
    EXPECT_EQ(changes()[0].wParam, 1u);
    EXPECT_EQ(changes()[0].lParam, streamRecord());

    // Silence: one notification in live (after more than 2 s, within two waits), none on demand.
    EXPECT_EQ(waitForChanges(2, 6000ms), live);
    EXPECT_FALSE(waitForChanges(3, 2500ms));
    if (live) {
        EXPECT_EQ(changes()[1].wParam, 0u);
        EXPECT_EQ(changes()[1].lParam, streamRecord());
        server.sendTo(localPort(1), videoFrame());
        ASSERT_TRUE(waitForChanges(3, 5000ms));
        EXPECT_EQ(changes()[2].wParam, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(PlayTypes, StreamSilenceTest, ::testing::Values(1, 2, 3),
                         [](const auto& info) { return info.param == 3 ? "OnDemand" : "Live" + std::to_string(info.param); });

TEST_F(CManagerChannelsTest, AudioKeepsTheStreamAliveWhileVideoPauses) {
    ASSERT_EQ(manager_->InitUDP(0), 1);
    PeerSocket server;
    server.sendTo(localPort(1), videoFrame());
    ASSERT_TRUE(waitForChanges(1, 5000ms));

    // Sound for longer than the silence that ends a stream, at a live source's pace; the
    // end of the stream is reported only after its last packet.
    std::atomic<bool> audioOver{false};
    std::thread audio([&] {
        for (int i = 0; i < 30; ++i) {
            server.sendTo(localPort(0), audioPacket());
            std::this_thread::sleep_for(200ms);
        }
        audioOver = true;
    });
    const bool bChanged = waitForChanges(2, 20000ms);
    EXPECT_TRUE(audioOver.load()) << "the stream was reported ended while its sound still came";
    audio.join();
    ASSERT_TRUE(bChanged);
    EXPECT_EQ(changes()[1].wParam, 0u);
}

TEST_F(CManagerChannelsTest, GarbageOversizedLostAndReorderedPacketsNeverStallTheChannel) {
    ASSERT_EQ(manager_->InitUDP(0), 1);
    PeerSocket server;
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        Bytes garbage(1 + random() % 1500);
        for (auto& byte : garbage) byte = static_cast<std::uint8_t>(random());
        server.sendTo(localPort(i % 2), garbage);
    }
    server.sendTo(localPort(0), Bytes(4000, 0x80));
    server.sendTo(localPort(1), Bytes(4000, 0x80));
    server.sendTo(localPort(1), Bytes{});
    server.sendTo(localPort(1), rtpPacket(1, 1, true, {0x41, 0x01}, 0, 1));

    // One picture in three fragments, the middle one lost; another with two fragments swapped.
    const Bytes slice = {0x41, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const auto fragments = rtptest::fuA(slice, 4);
    server.sendTo(localPort(1), rtpPacket(100, 90000, false, fragments[0]));
    server.sendTo(localPort(1), rtpPacket(102, 90000, true, fragments[2]));
    server.sendTo(localPort(1), rtpPacket(200, 93600, false, fragments[0]));
    server.sendTo(localPort(1), rtpPacket(202, 93600, true, fragments[2]));
    server.sendTo(localPort(1), rtpPacket(201, 93600, false, fragments[1]));

    server.sendTo(localPort(1), videoFrame());
    ASSERT_TRUE(waitForChanges(1, 5000ms));
    EXPECT_EQ(changes()[0].wParam, 1u);
    const std::string tooLong = "err code is 8, err text is Receive Exception : Error number is " + std::to_string(EMSGSIZE) + "\n";
    // The picture's change may be seen before the receive thread's log lines are.
    for (const char* pIndex : {"0", "1"}) {
        const std::string line = std::string("Recv Data Err, Index is ") + pIndex + ", " + tooLong;
        EXPECT_TRUE(testsupport::waitUntil([&] { return testsupport::logContains(line); }, 5000ms)) << line;
    }
    EXPECT_TRUE(testsupport::logContains("The frame is not full,and drop it. old seg no = 100, new seg no = 102.\n"));
    EXPECT_TRUE(testsupport::logContains("The frame is not full,and drop it. old seg no = 200, new seg no = 202.\n"));
    EXPECT_EQ(access_->RecvError(), 0);
}

// Counts the lines of the log since `mark` that contain `text`.
std::size_t CountSince(const testsupport::LogMark& mark, const std::string& text) {
    const std::string log = testsupport::logTextSince(mark);
    std::size_t count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
}

TEST_F(CManagerChannelsTest, ReceiveBufferSmallerThanAskedIsLoggedOnce) {
    // Linux grants at most net.core.rmem_max without refusing. That limit is the machine's
    // (read-only inside a network namespace), so rather than lower it the channels ask for
    // more than it allows.
    std::ifstream limitFile("/proc/sys/net/core/rmem_max");
    int nLimit = 0;
    ASSERT_TRUE(limitFile >> nLimit);
    ASSERT_LT(nLimit, INT_MAX / 4);
    const char kLine[] = "UDP Recv Buffer Is ";

    // The usual size is logged only where the machine grants less.
    testsupport::LogMark mark = testsupport::logMark();
    ASSERT_EQ(manager_->InitUDP(0), 1);
    EXPECT_EQ(CountSince(mark, kLine), nLimit < CManager::UDP_BUF_SIZE ? 1u : 0u);
    if (nLimit < CManager::UDP_BUF_SIZE) return;

    // Two sessions asking for twice the limit: four channels, one line.
    access_->UdpRecvBufSize() = 2 * nLimit;
    mark = testsupport::logMark();
    for (int nPortBase : {1, 0}) {
        access_->Stop() = 1;
        manager_->UnInitUDP();
        access_->RecvDataThread().join();
        access_->Stop() = 0;
        ASSERT_EQ(manager_->InitUDP(nPortBase), 1);
    }
    EXPECT_EQ(CountSince(mark, kLine), 1u) << testsupport::logTextSince(mark);
    EXPECT_EQ(CountSince(mark, "UDP Recv Buffer Is " + std::to_string(nLimit) + " Bytes, Not " +
                                   std::to_string(2 * nLimit) + ", Limited By net.core.rmem_max"),
              1u);
}

TEST_F(CManagerChannelsTest, StopFlagEndsTheReceiveThreadWithinTheWait) {
    ASSERT_EQ(manager_->InitUDP(0), 1);
    access_->Stop() = 1;
    EXPECT_TRUE(access_->RecvDataThread().joinFor(4000ms));
    EXPECT_TRUE(testsupport::logContains("Exit CManager::LoopRecvDataThread"));
}

TEST_F(CManagerChannelsTest, UnInitWakesTheThreadAndClosesOnlyTheAudioChannel) {
    ASSERT_EQ(manager_->InitUDP(0), 1);
    access_->Stop() = 1;
    EXPECT_EQ(manager_->UnInitUDP(), 1);
    EXPECT_FALSE(access_->RecvDataThread().joinable());
    EXPECT_FALSE(access_->UdpSocket()[0].IsOpen());
    EXPECT_TRUE(access_->UdpSocket()[1].IsOpen());
    EXPECT_TRUE(testsupport::logContains("Exit Func CManager::UnInitUDP"));
}

}  // namespace
