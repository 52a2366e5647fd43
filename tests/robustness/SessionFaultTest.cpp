// Sessions under the network's and the server's faults, against the media server simulator: a
// control connection dropped mid-session and the next session on a healthy server, RTP loss,
// reordering, duplicates and garbage, each step of a start failing, and a burst of datagrams
// aimed at the channel ports.
#include "engine/Ombrix.h"
#include "tests/player/session/SessionFixture.h"
#include "tests/player/transport/RtpPackets.h"
#include "tests/support/OnDemandFolder.h"
#include "tests/support/WaitUntil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

namespace sessiontest {
namespace {

using testsupport::waitUntil;

// The resident memory of this process in kB, from /proc/self/status.
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

class SessionFaultTest : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        if (IsSkipped()) return;
        pane = std::make_unique<testsupport::X11TestWindow>(s_pX->display(), 0, 0, 320, 240);
        manager->SetVideoHwnd(0, pane->id());
    }
    void TearDown() override {
        SessionFixture::TearDown();
        pane.reset();
    }

    // The picture the engine shows now ("" when none).
    std::string Picture() {
        int32_t iLen = 0, nWidth = 0, nHeight = 0;
        const uint8_t* pYuv = Omx_GetYUVData(access->Player(), &iLen, &nWidth, &nHeight);
        return pYuv && iLen > 0 ? std::string(reinterpret_cast<const char*>(pYuv), iLen) : std::string();
    }
    // Pictures keep arriving: the shown picture changes `nChanges` times, each within `limit`.
    bool PicturesKeepChanging(int nChanges, std::chrono::milliseconds limit) {
        std::string last = Picture();
        for (int i = 0; i < nChanges; ++i) {
            std::string now;
            if (!waitUntil([&] { return !(now = Picture()).empty() && now != last; }, limit)) return false;
            last = std::move(now);
        }
        return true;
    }
    // Starts a live session on `server` and waits for its first picture.
    void StartLive(testsupport::MediaServerProcess& server) {
        // What an earlier session posted is no concern of this one.
        posts->clear();
        ASSERT_TRUE(manager->StartPlay(1, server.address().c_str(), "conf", nullptr, 1, 0));
        ASSERT_TRUE(WaitForMessage(WM_PLAYER_STREAM_CHANGE, 10s));
        EXPECT_EQ(Messages(WM_PLAYER_STREAM_CHANGE)[0].wParam, 1u);
    }

    // Releases the session and checks that the release itself ended the receive thread: its
    // exit is logged between the release's entry and exit, and no wait ran out on it.
    void ReleaseEndsTheReceiveThread() {
        const testsupport::LogMark before = testsupport::logMark();
        manager->Release();
        const std::string log = testsupport::logTextSince(before);
        const std::size_t nEnter = log.find("Enter Func CManager::Release");
        const std::size_t nThreadExit = log.find("Exit CManager::LoopRecvMsgThread", nEnter);
        const std::size_t nExit = log.find("Exit Func CManager::Release", nEnter);
        ASSERT_NE(nEnter, std::string::npos) << log;
        ASSERT_NE(nThreadExit, std::string::npos) << log;
        EXPECT_LT(nThreadExit, nExit) << log;
        EXPECT_EQ(log.find("RecvMsgThread Still Runs"), std::string::npos) << log;
        EXPECT_FALSE(access->RecvMsgThread().joinable());
    }

    std::unique_ptr<testsupport::X11TestWindow> pane;
};

TEST_F(SessionFaultTest, DroppedConnectionPostsDisconnectAndTheNextStartPlaysAgain) {
    auto dropping = Server({"--close-after", "2"}, true);
    StartLive(*dropping);
    // Reported once or more: on every pass of the receive loop until the release.
    ASSERT_TRUE(WaitForMessage(WM_PLAYER_DISCONNECT, 10s));
    EXPECT_TRUE(Logged("RecvMsg Error"));
    EXPECT_TRUE(dropping->waitForRequest("close", {{"reason", "fault"}}));
    EXPECT_TRUE(waitUntil([&] { return access->HeartThread().finished(); }, 5s));
    // No answer to the stop request can come: the receive thread's limit ends the release.
    ReleaseEndsTheReceiveThread();
    EXPECT_EQ(access->Player(), nullptr);

    auto healthy = Server({}, true);
    StartLive(*healthy);
    EXPECT_TRUE(PicturesKeepChanging(3, 5s));
    EXPECT_EQ(Messages(WM_PLAYER_DISCONNECT).size(), 0u);
    manager->Release();
    EXPECT_TRUE(healthy->waitForRequest("control", {{"code", "34104"}, {"action", "0"}}));
}

struct PacketFault {
    const char* pName;
    std::vector<std::string> flags;
    const char* pLogged;  // what the player logs about the refused packets (nullptr: nothing)
};
void PrintTo(const PacketFault& fault, std::ostream* os) { *os << fault.pName; }

class PacketFaultTest : public SessionFaultTest, public ::testing::WithParamInterface<PacketFault> {};

TEST_P(PacketFaultTest, PicturesStillArriveAndRefusalsAreLogged) {
    std::vector<std::string> flags = GetParam().flags;
    flags.insert(flags.end(), {"--seed", "7"});
    auto server = Server(flags, true);
    StartLive(*server);
    EXPECT_TRUE(PicturesKeepChanging(5, 5s));
    if (GetParam().pLogged) {
        EXPECT_TRUE(waitUntil([&] { return Logged(GetParam().pLogged); }, 5s));
    }
    EXPECT_EQ(access->RecvError(), 0);
    EXPECT_EQ(Messages(WM_PLAYER_DISCONNECT).size(), 0u);
    manager->Release();
    EXPECT_FALSE(access->RecvDataThread().joinable());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PacketFaultTest,
    ::testing::Values(PacketFault{"Loss5", {"--rtp-drop", "5"}, "The frame is not full,and drop it."},
                      PacketFault{"Loss20", {"--rtp-drop", "20"}, "The frame is not full,and drop it."},
                      PacketFault{"Reorder", {"--rtp-reorder", "10"}, "The frame is not full,and drop it."},
                      PacketFault{"Duplicates", {"--rtp-duplicate", "10"}, nullptr},
                      PacketFault{"Garbage", {"--rtp-garbage", "20"}, nullptr}),
    [](const ::testing::TestParamInfo<PacketFault>& info) { return std::string(info.param.pName); });

enum class Outcome { Plays, LoginError, Disconnect };

struct ControlFault {
    const char* pName;
    std::vector<std::string> flags;
    int nPlayType;
    Outcome outcome;
    const char* pLogged;  // %s: the server's address (nullptr: nothing in particular)
};
void PrintTo(const ControlFault& fault, std::ostream* os) { *os << fault.pName; }

class ControlFaultTest : public SessionFaultTest, public ::testing::WithParamInterface<ControlFault> {};

TEST_P(ControlFaultTest, StartEndsAsTheFaultAllows) {
    const ControlFault& fault = GetParam();
    const testsupport::OnDemandFolder vod("f.mp4", LiveClipSpec());
    auto server = Server(fault.flags, true, vod.path());
    const bool bStarted = manager->StartPlay(fault.nPlayType, server->address().c_str(), "conf", "f.mp4", 1, 0);
    EXPECT_EQ(bStarted, fault.outcome != Outcome::LoginError);
    // The fault has shown before what follows is judged.
    if (fault.pLogged) {
        char szLine[160];
        std::snprintf(szLine, sizeof(szLine), fault.pLogged, server->address().c_str());
        EXPECT_TRUE(waitUntil([&] { return Logged(szLine); }, 10s)) << szLine;
    }
    switch (fault.outcome) {
    case Outcome::Plays:
        ASSERT_TRUE(WaitForMessage(WM_PLAYER_STREAM_CHANGE, 10s));
        ASSERT_TRUE(bStarted);
        EXPECT_TRUE(PicturesKeepChanging(3, 5s));
        EXPECT_TRUE(Messages(WM_PLAYER_DISCONNECT).empty());
        EXPECT_EQ(access->Connect(), 1);
        break;
    case Outcome::LoginError: {
        const auto errors = Messages(WM_PLAYER_LOGIN_ERROR);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].wParam, static_cast<std::uintptr_t>(fault.nPlayType));
        EXPECT_FALSE(access->CtrlSocket().IsOpen());
        EXPECT_FALSE(access->HeartThread().joinable());
        EXPECT_TRUE(Messages(WM_PLAYER_PLAY_STARTED).empty());
        break;
    }
    case Outcome::Disconnect:
        EXPECT_TRUE(WaitForMessage(WM_PLAYER_DISCONNECT, 10s));
        break;
    }
    manager->Release();
    EXPECT_FALSE(access->RecvMsgThread().joinable());
    EXPECT_EQ(access->Player(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ControlFaultTest,
    ::testing::Values(
        ControlFault{"SplitFrames", {"--split-frames"}, 1, Outcome::Plays, nullptr},
        // Each step of a start answered with a failing return code: the step is logged.
        ControlFault{"Code34100", {"--return-code", "34100=1"}, 1, Outcome::LoginError,
                     "Login Server IP:%s Port:30002 Error"},
        ControlFault{"Code34102", {"--return-code", "34102=1"}, 2, Outcome::LoginError,
                     "Get ConfParam CongID:conf Error"},
        ControlFault{"Code34103", {"--return-code", "34103=1"}, 1, Outcome::LoginError, "Get Server Data Port Error"},
        ControlFault{"Code34104", {"--return-code", "34104=1"}, 1, Outcome::LoginError, "StartPlay Error"},
        ControlFault{"Code35101", {"--return-code", "35101=1"}, 3, Outcome::LoginError,
                     "Login Server IP:%s Port:30003 Error"},
        ControlFault{"Code35103", {"--return-code", "35103=1"}, 3, Outcome::LoginError, "Send Vod File :f.mp4 Error"},
        ControlFault{"Code35104", {"--return-code", "35104=1"}, 3, Outcome::LoginError, "Get Server Data Port Error"},
        ControlFault{"Code35105", {"--return-code", "35105=1"}, 3, Outcome::LoginError, "StartPlay Error"},
        ControlFault{"Trailers", {"--trailer", "100"}, 1, Outcome::Plays, nullptr},
        ControlFault{"WrongConfId", {"--wrong-conf-id"}, 1, Outcome::LoginError,
                     "CManager::AnalysisConfParamResp, ConfID Err"},
        ControlFault{"OversizedPortAnswer", {"--oversized-answer", "34103"}, 1, Outcome::LoginError,
                     "Get Server Data Port Error"},
        ControlFault{"OversizedOnDemandLogin", {"--oversized-answer", "35101"}, 3, Outcome::LoginError,
                     "Login Server IP:%s Port:30003 Error"},
        ControlFault{"OnDemandConnectionDropped", {"--close-after", "2"}, 3, Outcome::Disconnect, "RecvMsg Error"},
        // A heartbeat answer too long to take is read off and logged; the connection stays.
        ControlFault{"OversizedHeartbeatAnswer", {"--oversized-answer", "34101"}, 1, Outcome::Plays,
                     "RecvMsg Error, Frame Too Long"},
        ControlFault{"OnDemandOversizedHeartbeatAnswer", {"--oversized-answer", "35102"}, 3, Outcome::Plays,
                     "RecvMsg Error, Frame Too Long"}),
    [](const ::testing::TestParamInfo<ControlFault>& info) { return std::string(info.param.pName); });

TEST_F(SessionFaultTest, ServerThatRefusesAtFirstIsReachedByALaterStart) {
    auto server = Server({"--accept-after", "2"}, true);
    EXPECT_FALSE(manager->StartPlay(1, server->address().c_str(), "conf", nullptr, 1, 0));
    EXPECT_EQ(Messages(WM_PLAYER_LOGIN_ERROR).size(), 1u);
    EXPECT_TRUE(Logged("Connect Server IP:" + server->address() + " Port:30002 Error"));
    // The main window logs in again after a failed start: once the server listens, the
    // next start reaches it.
    manager->Release();
    ASSERT_TRUE(server->waitForRequest("listening", {}, 10s));
    StartLive(*server);
    EXPECT_TRUE(PicturesKeepChanging(3, 5s));
    manager->Release();
}

// Datagrams of random bytes and, every other one, RTP packets that look valid (version 2,
// video or audio payload type, a random sequence number, an FU-A or AU header and random
// payload), sent as fast as the socket takes them.
void SendBurst(const std::vector<int>& ports, int nCount) {
    const int nSocket = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(nSocket, 0);
    std::mt19937 random(42);
    std::uniform_int_distribution<int> byte(0, 255), size(1, 1400);
    for (int i = 0; i < nCount; ++i) {
        rtptest::Bytes payload(size(random));
        for (auto& b : payload) b = static_cast<std::uint8_t>(byte(random));
        rtptest::Bytes packet = payload;
        if (i % 2 == 1) {
            payload[0] = 0x7C;  // FU-A indicator (for audio: the AU header section's length)
            packet = rtptest::rtpPacket(static_cast<std::uint16_t>(byte(random) << 8 | byte(random)),
                                        static_cast<std::uint32_t>(i) * 3000, i % 4 == 1, payload);
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<std::uint16_t>(ports[i % ports.size()]));
        // A full receive buffer drops datagrams on the player's side; the sender never waits.
        sendto(nSocket, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
    close(nSocket);
}

TEST_F(SessionFaultTest, BurstOfDatagramsOnTheChannelPortsNeitherStallsNorGrows) {
    auto server = Server({}, true);
    StartLive(*server);
    ASSERT_TRUE(PicturesKeepChanging(2, 5s));
    const long nBefore = ResidentKb();
    SendBurst({access->LocalPort(0), access->LocalPort(1)}, 10000);
    // The receive thread keeps up: the server's pictures go on arriving behind the burst.
    EXPECT_TRUE(PicturesKeepChanging(5, 5s));
    const long nAfter = ResidentKb();
    ASSERT_GT(nBefore, 0);
    EXPECT_LT(nAfter - nBefore, 64 * 1024) << "VmRSS " << nBefore << " kB -> " << nAfter << " kB";
    EXPECT_EQ(access->RecvError(), 0);

    ReleaseEndsTheReceiveThread();
    EXPECT_FALSE(access->RecvDataThread().joinable());
}

}  // namespace
}  // namespace sessiontest
