// Each fault flag of the simulator does what it says: on the control connection, in the
// RTP media and on the web endpoint.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>

#include <functional>
#include <set>
#include <thread>

#include "tests/support/MediaClips.h"
#include "tests/support/MediaServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/tools/mediaserver/ControlClient.h"
#include "tests/tools/mediaserver/UdpReceiver.h"

using namespace mediaservertest;
using namespace std::chrono_literals;
using testsupport::MediaServerConfig;
using testsupport::MediaServerProcess;

namespace {

// Config with the given flags and every other field left at its default.
MediaServerConfig withFlags(std::vector<std::string> flags) {
    MediaServerConfig config;
    config.flags = std::move(flags);
    return config;
}

// Logs in with code 34100 and returns the session id, or an empty string when no answer arrives,
// which callers assert against.
std::string loginSession(ControlClient& client) {
    const auto login = client.request(ControlClient::login(34100));
    return login ? login->sessionId : "";
}

}  // namespace

// Neither control port takes a connection, and the server still exits with status 0 when stopped.
TEST(MediaServerFaultTest, RefusesConnections) {
    MediaServerProcess server(withFlags({"--refuse-connections"}));
    ControlClient client;
    EXPECT_FALSE(client.connect(server.address(), 30002));
    EXPECT_FALSE(client.connect(server.address(), 30003));
    EXPECT_EQ(server.stop(), 0) << server.errorOutput();
}

// Right after start the live port takes no connection yet, because the three given with the flag
// have not passed.
TEST(MediaServerFaultTest, AcceptsOnlyAfterTheGivenTime) {
    MediaServerProcess server(withFlags({"--accept-after", "3"}));
    ControlClient client;
    EXPECT_FALSE(client.connect(server.address(), 30002));
    // The log says when the ports listen; from then on a connection is taken.
    ASSERT_TRUE(server.waitForRequest("listening", {{"live", "30002"}, {"vod", "30003"}}, 10s));
    ASSERT_TRUE(client.connect(server.address(), 30002));
    // Once the ports listen, the login is answered normally with ReturnCode 0.
    EXPECT_EQ(client.request(ControlClient::login(34100))->returnCode, 0);
}

TEST(MediaServerFaultTest, ClosesTheConnectionAfterTheGivenTime) {
    MediaServerProcess server(withFlags({"--close-after", "1"}));
    ControlClient client;
    ASSERT_TRUE(client.connect(server.address(), 30002));
    // The login succeeds first, so the close that follows comes from the fault timer and not from
    // a refused request.
    ASSERT_FALSE(loginSession(client).empty());
    // Up to ten seconds for the peer close, well past the one given; the log then names the reason
    // fault, not peer.
    EXPECT_TRUE(client.closedByPeer(10s));
    EXPECT_TRUE(server.waitForRequest("close", {{"reason", "fault"}}));
}

TEST(MediaServerFaultTest, GoesSilentAfterTheGivenTimeHeartbeatsIncluded) {
    MediaServerProcess server(withFlags({"--silent-after", "1"}));
    ControlClient client;
    ASSERT_TRUE(client.connect(server.address(), 30002));
    const std::string session = loginSession(client);
    ASSERT_FALSE(session.empty());
    // Heartbeats, each answered, until the silence begins.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return client.send(ControlClient::heartbeat(34101, session)) && !client.receive(5s); }, 10s));
    // The unanswered heartbeat is logged with answered=0, which shows the silence comes from the
    // fault.
    ASSERT_TRUE(server.waitForRequest("control", {{"code", "34101"}, {"answered", "0"}}));
    // It stays silent, and open: the next heartbeat is not answered either.
    ASSERT_TRUE(client.send(ControlClient::heartbeat(34101, session)));
    EXPECT_FALSE(client.receive(2s));
    // A short check that the silence is not a close.
    EXPECT_FALSE(client.closedByPeer(100ms)) << "the connection stays open";
    // In the log: answered heartbeats, then only unanswered ones (at least the two above).
    const auto heartbeats = server.requests("control", {{"code", "34101"}});
    std::string answered;
    for (const auto& line : heartbeats) answered += line.field("answered");
    // No '1' may follow the first '0': "1100" passes, while "1010" fails because an answer came
    // after the silence began.
    EXPECT_EQ(answered.find_first_of('1', answered.find('0')), std::string::npos) << answered;
    // At least two zeros from the first one on: for "1100" that is 4 - 2 = 2.
    EXPECT_GE(answered.size() - answered.find('0'), 2u) << answered;
}

// Faults that change one answer of a live login and media-parameter exchange.
struct AnswerFault {
    // Suffix of the test name, returned by the instantiation's name generator.
    const char* name;
    // Command line flags; the word SCRIPT is replaced by the path of a written fault script.
    std::vector<std::string> flags;
    // Gets the parsed login and media-parameter answers and makes the case's expectations.
    std::function<void(const Answer& login, const Answer& media)> check;
};

class MediaServerAnswerFaultTest : public ::testing::TestWithParam<AnswerFault> {};

TEST_P(MediaServerAnswerFaultTest, ChangesTheAnswer) {
    testsupport::TempDir folder;
    std::vector<std::string> flags = GetParam().flags;
    for (auto& flag : flags) {
        // The script has a comment line, a trailing '#' comment, a trailer of 8 bytes and
        // ReturnCode 9 for 34102, which the ScriptFile case checks.
        if (flag == "SCRIPT") flag = folder.write("faults.txt", "# a script\ntrailer 8\nreturn-code 34102=9  # the answer\n");
    }
    MediaServerProcess server(withFlags(flags));
    ControlClient client;
    ASSERT_TRUE(client.connect(server.address(), 30002));
    const auto login = client.request(ControlClient::login(34100));
    ASSERT_TRUE(login);
    // Media parameters for ConfID 1024, the value the WrongConfId and OversizedBody cases compare
    // with.
    const auto media = client.request(ControlClient::mediaParam(login->sessionId, "1024", 4));
    ASSERT_TRUE(media);
    // Runs the case's checks; stop must still return 0, so no fault takes the server down.
    GetParam().check(*login, *media);
    EXPECT_EQ(server.stop(), 0) << server.errorOutput();
}

// With code=value only that answer changes, so in ReturnCode the login keeps 0 and the media
// answer gets 7; a bare code such as 34100 sets ReturnCode 1 for that answer.
INSTANTIATE_TEST_SUITE_P(
    Faults, MediaServerAnswerFaultTest,
    ::testing::Values(
        AnswerFault{"ReturnCode", {"--return-code", "34102=7"},
                    [](const Answer& login, const Answer& media) {
                        EXPECT_EQ(login.returnCode, 0);
                        EXPECT_EQ(media.returnCode, 7);
                    }},
        AnswerFault{"BareReturnCode", {"--return-code", "34100"},
                    [](const Answer& login, const Answer&) { EXPECT_EQ(login.returnCode, 1); }},
        AnswerFault{"WrongConfId", {"--wrong-conf-id"},
                    [](const Answer&, const Answer& media) {
                        EXPECT_EQ(media.returnCode, 0);
                        // The echoed ConfID is present but differs from the 1024 that was sent.
                        const std::string echoed = media.bodyText("GetMediaParamResponse/ConfID");
                        EXPECT_FALSE(echoed.empty());
                        EXPECT_NE(echoed, "1024");
                    }},
        AnswerFault{"Trailer", {"--trailer", "100"},
                    [](const Answer& login, const Answer& media) {
                        // Both answers carry 100 trailer bytes.
                        EXPECT_EQ(login.trailerLength, 100u);
                        EXPECT_EQ(media.trailerLength, 100u);
                        EXPECT_EQ(media.code, 34102) << "the next frame starts after the trailer";
                    }},
        AnswerFault{"OversizedBody", {"--oversized-answer", "34102"},
                    [](const Answer& login, const Answer& media) {
                        // The login stays within 1023 bytes, the limit the session tests hold
                        // every answer to, while only the 34102 answer goes past it.
                        EXPECT_LE(login.text.size(), 1023u);
                        EXPECT_GT(media.text.size(), 1023u);
                        EXPECT_EQ(media.bodyText("GetMediaParamResponse/ConfID"), "1024") << "still well formed";
                    }},
        AnswerFault{"ScriptFile", {"--fault-script", "SCRIPT"},
                    [](const Answer& login, const Answer& media) {
                        // The 8 and the 9 come from the script written above.
                        EXPECT_EQ(login.trailerLength, 8u);
                        EXPECT_EQ(media.returnCode, 9);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// The socket is read raw here, because the test client would hide how the answer was split.
TEST(MediaServerFaultTest, SplitsAnswersOverSeveralWrites) {
    MediaServerProcess server(withFlags({"--split-frames"}));
    ControlClient client;
    ASSERT_TRUE(client.connect(server.address(), 30002));
    ASSERT_TRUE(client.send(ControlClient::login(34100)));
    pollfd waiting{client.fd(), POLLIN, 0};
    // Waits up to five seconds for the first piece.
    ASSERT_EQ(poll(&waiting, 1, 5000), 1);
    char first[4096];
    // This recv returns whatever has arrived, which may be only part of the frame.
    const ssize_t got = recv(client.fd(), first, sizeof first, 0);
    ASSERT_GT(got, 0);
    // The rest still makes one whole frame.
    std::string rest(first, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        // The first 8 bytes are the frame head; its first two bytes, little-endian, give the body
        // length, so 0x2C 0x01 means 300 body bytes.
        if (rest.size() >= 8) {
            const uint32_t length = static_cast<unsigned char>(rest[0]) | static_cast<unsigned char>(rest[1]) << 8;
            // Stops once head and body are in; trailer bytes are not waited for.
            if (rest.size() >= 8 + length) break;
        }
        // Polls in 100 ms steps until the five-second deadline; a closed or failed socket ends the
        // loop.
        if (poll(&waiting, 1, 100) == 1) {
            const ssize_t more = recv(client.fd(), first, sizeof first, 0);
            if (more <= 0) break;
            rest.append(first, static_cast<std::size_t>(more));
        }
    }
    ASSERT_GE(rest.size(), 8u);
    // The first read being shorter than the whole shows that more than one piece arrived.
    EXPECT_LT(static_cast<std::size_t>(got), rest.size()) << "the frame arrives in pieces";
    // The body after the 8-byte head parses as the login answer.
    const Answer answer = parseAnswer(rest.substr(8));
    EXPECT_EQ(answer.code, 34100);
    EXPECT_EQ(answer.returnCode, 0);
}

// RTP faults: with a fixed seed, what a third of the video packets undergo shows in their
// sequence numbers.
struct RtpFault {
    const char* name;
    // Fault flag; the test gives it the value 30.
    const char* flag;
    // Gets every datagram that reached the video receiver.
    std::function<void(const std::vector<Datagram>& received)> check;
};

class MediaServerRtpFaultTest : public ::testing::TestWithParam<RtpFault> {};

TEST_P(MediaServerRtpFaultTest, ShowsInTheVideoPackets) {
    testsupport::ClipSpec spec;
    // A four-second clip with 24000 Hz audio, longer than the 2.5 s collected below.
    spec.seconds = 4;
    spec.audioRate = 24000;
    // The flag's value 30 and --seed 5 make the faulted packets the same on every run.
    MediaServerConfig config = withFlags({GetParam().flag, "30", "--seed", "5"});
    config.liveMedia = testsupport::makeClip(spec);
    MediaServerProcess server(config);
    ControlClient client;
    ASSERT_TRUE(client.connect(server.address(), 30002));
    const std::string session = loginSession(client);
    UdpReceiver audio, video;
    // Ports are negotiated for ConfID "1" without a media-parameter request first.
    ASSERT_TRUE(client.request(ControlClient::udpPort(session, "1", 4, video.address(), audio.address())));
    ASSERT_TRUE(client.request(ControlClient::startPlay(session, "1", 4, 1)));
    // 2.5 s of video datagrams; at least 40 are needed for the counts below to mean anything.
    const auto received = video.collect(2500ms);
    ASSERT_GE(received.size(), 40u);
    GetParam().check(received);
    EXPECT_EQ(server.stop(), 0) << server.errorOutput();
}

namespace {

// Sequence numbers of the datagrams that parse as RTP with payload type 96, the video type;
// garbage and other types are left out.
std::vector<int> sequenceNumbers(const std::vector<Datagram>& received) {
    std::vector<int> numbers;
    for (const auto& datagram : received) {
        if (const auto header = parseRtp(datagram); header && header->payloadType == 96) numbers.push_back(header->sequence);
    }
    return numbers;
}

// Counts the steps between neighbouring sequence numbers that the predicate accepts.
int countSteps(const std::vector<int>& numbers, const std::function<bool(int step)>& wanted) {
    int count = 0;
    // The difference is taken in 16 bits, so a wrap from 65535 to 0 gives 0 - 65535 = -65535,
    // which as int16_t is 1, a normal step.
    for (std::size_t i = 1; i < numbers.size(); ++i) count += wanted(static_cast<int16_t>(numbers[i] - numbers[i - 1]));
    return count;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Faults, MediaServerRtpFaultTest,
    ::testing::Values(
        RtpFault{"Drop", "--rtp-drop",
                 [](const auto& received) {
                     const auto numbers = sequenceNumbers(received);
                     // Gaps show as steps above 1; no step may be zero or negative, as a dropped
                     // packet is never repeated or moved.
                     EXPECT_GT(countSteps(numbers, [](int step) { return step > 1; }), 5);
                     EXPECT_EQ(countSteps(numbers, [](int step) { return step <= 0; }), 0);
                 }},
        RtpFault{"Duplicate", "--rtp-duplicate",
                 [](const auto& received) {
                     const auto numbers = sequenceNumbers(received);
                     // Repeats show as zero steps, and no step may skip a number.
                     EXPECT_GT(countSteps(numbers, [](int step) { return step == 0; }), 5);
                     EXPECT_EQ(countSteps(numbers, [](int step) { return step > 1; }), 0);
                 }},
        RtpFault{"Reorder", "--rtp-reorder",
                 [](const auto& received) {
                     const auto numbers = sequenceNumbers(received);
                     // Reordering shows as steps back.
                     EXPECT_GT(countSteps(numbers, [](int step) { return step < 0; }), 5);
                     EXPECT_EQ(std::set<int>(numbers.begin(), numbers.end()).size(), numbers.size()) << "nothing lost";
                 }},
        RtpFault{"Garbage", "--rtp-garbage",
                 [](const auto& received) {
                     // Counts datagrams that do not parse or carry a payload type other than 96.
                     int garbage = 0;
                     for (const auto& datagram : received) {
                         const auto header = parseRtp(datagram);
                         garbage += !header || header->payloadType != 96;
                     }
                     EXPECT_GT(garbage, 5);
                     // Random bytes may now and then look like a video packet; the real ones are all there.
                     const auto numbers = sequenceNumbers(received);
                     // Allows 2 plus one per 50 numbers of irregular steps, for example 4 for 120
                     // numbers, for random packets that happen to parse as video.
                     EXPECT_LE(countSteps(numbers, [](int step) { return step != 1; }), 2 + static_cast<int>(numbers.size()) / 50);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaServerFaultTest, WebAnswersWithOtherReturnCodesOrSlowly) {
    // 30005=3 sets the ReturnCode of web answers to code 30005, and --web-delay 1200 holds each
    // web answer back longer than the impatient client waits.
    MediaServerProcess server(withFlags({"--return-code", "30005=3", "--web-delay", "1200"}));
    // A client that waits one second gives up before the answer comes; one that waits longer
    // gets it.
    httplib::Client impatient(server.address(), 80);
    impatient.set_read_timeout(1, 0);
    httplib::Client web(server.address(), 80);
    web.set_read_timeout(10, 0);
    // A request with MsgCode 30005 and SessionId 0, posted as form data.
    const std::string camera =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode>30005</MsgCode><ModId>Player</ModId>"
        "<SessionId>0</SessionId></MsgHead><MsgBody><TiltCtrlReq><ConfID type=\"string\">1024</ConfID><StrmId "
        "type=\"int\">1</StrmId><TiltType type=\"int\">3</TiltType><Speed type=\"int\">5</Speed><CamAddr "
        "type=\"int\">0</CamAddr></TiltCtrlReq></MsgBody></ReqMsg>";
    // The impatient read times out, so Post yields no result.
    EXPECT_FALSE(impatient.Post("/http/basic.action", camera, "application/x-www-form-urlencoded"));
    const auto response = web.Post("/http/basic.action", camera, "application/x-www-form-urlencoded");
    ASSERT_TRUE(response);
    // The late answer carries the ReturnCode the flag set.
    EXPECT_EQ(parseAnswer(response->body).returnCode, 3) << response->body;
    EXPECT_EQ(server.stop(), 0) << server.errorOutput();
}
