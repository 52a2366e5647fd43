// The whole request catalogue against the media server simulator over real TCP: a live and
// an on-demand exchange with the verdicts and stored session values, the server's own record
// of what it received, faults on command (trailers, split frames, oversized answers, wrong
// conference, failing results) and concurrent sends that reach the server as whole frames.
#include "platform/system/Thread.h"
#include "tests/player/session/MessagesFixture.h"
#include "tests/support/MediaClips.h"
#include "tests/support/MediaServerProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::MediaServerConfig;
using testsupport::MediaServerProcess;

// Three seconds with 24000 Hz audio; the exchanges below expect 48000 as the stored audio rate and
// 3 as the on-demand total time.
std::string lectureClip() {
    testsupport::ClipSpec spec;
    spec.seconds = 3.0;
    spec.audioRate = 24000;
    return testsupport::makeClip(spec);
}

// A UDP port bound on 127.0.0.1 for as long as the test runs, so the media the server sends
// after the port exchange land on a socket of this test and nobody else's.
class BoundUdpPort {
public:
    // Binding to port 0 lets the kernel choose a free port, which getsockname reads back.
    // SOCK_CLOEXEC keeps the descriptor out of programs started with exec.
    BoundUdpPort() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~BoundUdpPort() { close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

class CManagerCatalogueTest : public MessagesFixture {
protected:
    // Connects to the server's live (30002) or on-demand (30003) port with the session values
    // a play request would bring.
    void connect(const MediaServerProcess& server, int playType) {
        // Play type 3 picks the on-demand port and any other the live port. LocalPort[0] takes the
        // audio port and [1] the video port, as the port requests below expect.
        access.PlayType() = playType;
        SetConfID("1024");
        access.UniType() = 4;
        access.LocalPort()[0] = audioPort.port();
        access.LocalPort()[1] = videoPort.port();
        ASSERT_TRUE(manager->ConnectServer(server.address().c_str(), playType == 3 ? 30003 : 30002));
    }
    // Takes the server's answer to a request that the operation does not wait for.
    void drainAnswer() {
        // Operations that send without reading leave the server's answer in the socket. Reading it
        // here keeps a later request from taking that answer as its own.
        char buffer[CManager::MSG_BUF_LEN] = {};
        EXPECT_TRUE(manager->RecvMsg(buffer, sizeof(buffer)));
    }

    BoundUdpPort audioPort, videoPort;
};

TEST_F(CManagerCatalogueTest, LiveExchangeStoresTheSessionValues) {
    MediaServerConfig config;
    config.liveMedia = lectureClip();
    config.webPort = 0;
    MediaServerProcess server(config);
    // Each step is checked twice, by what the manager stored and by the request the server
    // recorded. Session 1001 comes from the login answer and is sent back in later requests.
    connect(server, 1);

    ASSERT_TRUE(manager->LoginServer(1));
    EXPECT_STREQ(access.SessionId(), "1001");
    EXPECT_TRUE(server.waitForRequest("control", {{"code", "34100"}, {"user", "tolmera"}, {"password", "tolmera"}}));

    ASSERT_TRUE(manager->GetConfParam());
    EXPECT_EQ(access.StreamInfo().nStrmId, 1);
    EXPECT_EQ(access.StreamInfo().nAudSmpRate, 48000);
    EXPECT_EQ(access.StreamInfo().nIndex, 0);
    EXPECT_EQ(access.AudioSampleRate(), 48000);
    EXPECT_TRUE(server.waitForRequest("control", {{"code", "34102"}, {"session", "1001"}, {"conf", "1024"}, {"unitype", "4"}}));

    ASSERT_TRUE(manager->GetLiveServerDataPort());
    EXPECT_GT(access.ServerPort()[0], 0);
    EXPECT_GT(access.ServerPort()[1], 0);
    EXPECT_NE(access.ServerPort()[0], access.ServerPort()[1]);
    // The port request must carry the manager's local address with this test's bound ports, video
    // and audio in separate fields.
    EXPECT_TRUE(server.waitForRequest(
        "control", {{"code", "34103"},
                    {"strmid", "1"},
                    {"video", std::string(access.LocalAddr()) + ":" + std::to_string(videoPort.port())},
                    {"audio", std::string(access.LocalAddr()) + ":" + std::to_string(audioPort.port())}}));

    ASSERT_TRUE(manager->StartLivePlay(1));
    EXPECT_TRUE(server.waitForRequest("control", {{"code", "34104"}, {"action", "1"}, {"rc", "0"}}));

    ASSERT_TRUE(manager->SendHeartMsg());
    drainAnswer();
    EXPECT_TRUE(server.waitForRequest("control", {{"code", "34101"}, {"session", "1001"}, {"rc", "0"}}));

    ASSERT_TRUE(manager->StartLivePlay(0));
    EXPECT_TRUE(server.waitForRequest("control", {{"code", "34104"}, {"action", "0"}, {"rc", "0"}}));
    drainAnswer();
    // An empty control-error list means the server parsed every request it received.
    EXPECT_TRUE(server.requests("control-error").empty());
}

TEST_F(CManagerCatalogueTest, OnDemandExchangeStoresTheFileAndItsPorts) {
    const std::filesystem::path clip = lectureClip();
    MediaServerConfig config;
    config.vodFolder = clip.parent_path().string();
    config.webPort = 0;
    MediaServerProcess server(config);
    connect(server, 3);

    ASSERT_TRUE(manager->LoginServer(3));
    EXPECT_STREQ(access.SessionId(), "1001");
    EXPECT_TRUE(server.waitForRequest("control", {{"code", "35101"}, {"user", "tolmera"}, {"password", "tolmera"}}));

    // The file name is relative to the server's folder, with a leading slash. The port request
    // below sends the audio port, then a list with the video port followed by five zeros.
    const std::string fileName = "/" + clip.filename().string();
    ASSERT_TRUE(manager->SendVodFile(fileName.c_str()));
    EXPECT_EQ(access.TotalTime(), 3);
    EXPECT_EQ(access.AudioSampleRate(), 48000);
    EXPECT_TRUE(server.waitForRequest("control", {{"code", "35103"}, {"file", fileName}, {"rc", "0"}}));

    ASSERT_TRUE(manager->GetServerDataPort());
    EXPECT_GT(access.ServerPort()[0], 0);
    EXPECT_GT(access.ServerPort()[1], 0);
    EXPECT_TRUE(server.waitForRequest("control", {{"code", "35104"},
                                                  {"session", "1001"},
                                                  {"audio", std::to_string(audioPort.port())},
                                                  {"streams", std::to_string(videoPort.port()) + ",0,0,0,0,0"}}));

    ASSERT_TRUE(manager->StartVodPlay());
    // The index matches conf id 1024 set in connect.
    EXPECT_TRUE(server.waitForRequest("control", {{"code", "35105"}, {"index", "1024"}, {"type", "0"}, {"action", "1"}, {"rc", "0"}}));

    // Pause, seek to second 1, resume: the operations a start position sends.
    for (const auto& [oper, seek] : std::vector<std::pair<int, int>>{{2, 0}, {3, 1}, {1, 0}}) {
        ASSERT_TRUE(manager->SendVodOper(oper, seek));
        drainAnswer();
        EXPECT_TRUE(server.waitForRequest("control", {{"code", "35106"}, {"oper", std::to_string(oper)},
                                                      {"seek", std::to_string(seek)}, {"rc", "0"}}));
    }
    ASSERT_TRUE(manager->SendHeartMsg());
    drainAnswer();
    EXPECT_TRUE(server.waitForRequest("control", {{"code", "35102"}, {"session", "1001"}, {"rc", "0"}}));
    EXPECT_TRUE(server.requests("control-error").empty());
}

// Each case starts a server with fault flags, then runs login, media parameters and live ports.
// The port request must still read its own answer and give its verdict after a faulty media
// answer, and each fault must leave its log line.
TEST_F(CManagerCatalogueTest, ServerFaultsGiveTheirVerdictsAndKeepTheFraming) {
    struct Case {
        const char* name;
        std::vector<std::string> flags;
        bool media, ports;      // verdicts of the media-parameter and the live port requests
        const char* logLine;    // a line of the player's log the fault must leave
    };
    const std::vector<Case> cases = {
        {"trailers", {"--trailer", "700"}, true, true, "Exit CManager::AnalysisConfParamResp"},
        {"split frames", {"--split-frames"}, true, true, "Exit CManager::AnalysisConfParamResp"},
        {"oversized media answer", {"--oversized-answer", "34102"}, false, true,
         "RecvMsg Error, Frame Too Long, Body Length is"},
        {"wrong conference", {"--wrong-conf-id"}, false, true, "CManager::AnalysisConfParamResp, ConfID Err"},
        {"failing media answer", {"--return-code", "34102=1"}, false, true,
         "CManager::AnalysisConfParamResp, 0 != nResultCode"},
        {"failing port answer", {"--return-code", "34103=7"}, true, false,
         "CManager::AnalysisLiveServerDataPortResp, MsgCode is 34103, ReturnCode is 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaServerConfig config;
        config.flags = c.flags;
        config.webPort = 0;
        MediaServerProcess server(config);
        connect(server, 1);
        skipLog();
        ASSERT_TRUE(manager->LoginServer(1));
        EXPECT_EQ(manager->GetConfParam(), c.media);
        // The next request still meets its own answer: nothing of the earlier one is left over.
        access.StreamInfo() = StreamRecord{1, 48000, 0};
        EXPECT_EQ(manager->GetLiveServerDataPort(), c.ports);
        EXPECT_TRUE(logged(c.logLine)) << logText();
        EXPECT_TRUE(server.requests("control-error").empty());
        // Closing the control socket ends this case's connection before the next case connects to
        // a new server.
        access.CtrlSocket().Close();
    }
}

TEST_F(CManagerCatalogueTest, AFailedLoginStoresNoSession) {
    MediaServerConfig config;
    config.flags = {"--return-code", "34100=1"};
    config.webPort = 0;
    MediaServerProcess server(config);
    connect(server, 1);
    SetSessionId("before");
    // The server refuses with result 1, so LoginServer returns false and the earlier session id
    // stays.
    EXPECT_FALSE(manager->LoginServer(1));
    EXPECT_STREQ(access.SessionId(), "before");  // the refusal carried an empty SessionId
    EXPECT_TRUE(logged("CManager::CheckLoginResp, MsgCode is 34100, ReturnCode is 1, MsgBody is present"));
}

TEST_F(CManagerCatalogueTest, ConcurrentSendsReachTheServerAsWholeFrames) {
    MediaServerConfig config;
    config.webPort = 0;
    MediaServerProcess server(config);
    connect(server, 1);
    ASSERT_TRUE(manager->LoginServer(1));
    // Two threads send heartbeats and two send pause operations, 500 each, over one connection.
    // The server must record 2 × 500 = 1000 of each code with no parse error and no close, so no
    // frame's bytes were interleaved with another's.
    constexpr int kThreads = 4, kEach = 500;
    platform::Thread senders[kThreads];
    for (int t = 0; t < kThreads; ++t)
        senders[t].start([&, t] {
            for (int i = 0; i < kEach; ++i) t % 2 ? manager->SendVodOper(2, i) : manager->SendHeartMsg();
        });
    for (auto& sender : senders) sender.join();
    EXPECT_TRUE(server.waitForRequest("control", {{"code", "34101"}}, 15s, kThreads / 2 * kEach));
    EXPECT_TRUE(server.waitForRequest("control", {{"code", "35106"}}, 15s, kThreads / 2 * kEach));
    EXPECT_TRUE(server.requests("control-error").empty());
    EXPECT_EQ(server.requests("close").size(), 0u);
}

}  // namespace
