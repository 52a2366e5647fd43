// Whole live and on-demand sessions against the simulator, driven by the test client:
// every answer parses and carries what the player reads, media flow and stop, pause,
// resume and seek take effect; requests that must fail get their ReturnCode.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <filesystem>
#include <functional>

#include "tests/support/MediaClips.h"
#include "tests/support/MediaServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/tools/mediaserver/ControlClient.h"
#include "tests/tools/mediaserver/UdpReceiver.h"

using namespace mediaservertest;
using namespace std::chrono_literals;
using testsupport::MediaServerConfig;
using testsupport::MediaServerProcess;

namespace {

// Stereo clip, four seconds at 24000 Hz unless other values are given.
std::string lectureClip(double seconds = 4.0, int audioRate = 24000) {
    testsupport::ClipSpec spec;
    spec.seconds = seconds;
    spec.audioRate = audioRate;
    spec.audioChannels = 2;
    return testsupport::makeClip(spec);
}

// An ASSERT here returns only from this helper, so a missing answer skips the other checks and the
// caller goes on. Heartbeat codes 34101 and 35102 are answered without a body, every other code
// with one, and each answer fits in 1023 bytes.
void expectWellFormed(const std::optional<Answer>& answer, int code) {
    ASSERT_TRUE(answer) << "no answer to " << code;
    EXPECT_EQ(answer->code, code);
    EXPECT_EQ(answer->returnCode, 0) << answer->text;
    EXPECT_LE(answer->text.size(), 1023u);
    const bool heartbeat = code == 34101 || code == 35102;
    EXPECT_EQ(answer->hasBody, !heartbeat) << answer->text;
}

// True only for a nonempty string of decimal digits: "1001" passes, while "", "-1" and "12a" do
// not.
bool isNumber(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The first video datagram, skipping any audio that comes first.
std::optional<RtpHeader> nextVideo(UdpReceiver& video, std::chrono::milliseconds timeout) {
    // nullopt on timeout or when the datagram does not parse as RTP.
    const auto datagram = video.receive(timeout);
    return datagram ? parseRtp(*datagram) : std::nullopt;
}

}  // namespace

TEST(MediaServerSessionTest, LiveSessionNegotiatesStreamsAndStops) {
    MediaServerConfig config;
    config.liveMedia = lectureClip();
    // ConfID 1024 is the accepted one; the failure test shows that unknown ConfIDs get ReturnCode
    // 3.
    config.flags = {"--conf-id", "1024"};
    MediaServerProcess server(config);
    ControlClient client;
    ASSERT_TRUE(client.connect(server.address(), 30002));

    const auto login = client.request(ControlClient::login(34100));
    expectWellFormed(login, 34100);
    ASSERT_TRUE(isNumber(login->sessionId)) << login->text;
    const std::string session = login->sessionId;

    // A heartbeat right after login, before any media exchange, is answered.
    expectWellFormed(client.request(ControlClient::heartbeat(34101, session)), 34101);

    const auto media = client.request(ControlClient::mediaParam(session, "1024", 4));
    expectWellFormed(media, 34102);
    EXPECT_EQ(media->bodyText("GetMediaParamResponse/ConfID"), "1024");
    EXPECT_EQ(media->bodyText("GetMediaParamResponse/UniType"), "4");
    // StreamInfo entries in order: the first has no audio rate element and the second does.
    const auto* first = media->bodyElement("GetMediaParamResponse/UniStreamInfoArray/StreamInfo");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->FirstChildElement("AudSmpRate"), nullptr) << "the first stream is video only";
    const auto* second = first->NextSiblingElement("StreamInfo");
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->FirstChildElement("AudSmpRate"), nullptr);
    EXPECT_STREQ(second->FirstChildElement("AudSmpRate")->GetText(), "48000") << "twice the AAC core rate";

    UdpReceiver audio, video;
    const auto ports = client.request(ControlClient::udpPort(session, "1024", 4, video.address(), audio.address()));
    expectWellFormed(ports, 34103);
    // The server's ports come back as numbers, video in SndAddress and audio in AudSndAddress.
    const std::string videoPort = ports->bodyText("GetUDPPortResp/SendPortInfoArray/SendPortInfo/SndAddress");
    const std::string audioPort = ports->bodyText("GetUDPPortResp/SendPortInfoArray/SendPortInfo/AudSndAddress");
    ASSERT_TRUE(isNumber(videoPort)) << ports->text;
    ASSERT_TRUE(isNumber(audioPort)) << ports->text;
    // Hellos carry the numeric session id; play starts only after the video hello is logged as
    // accepted.
    audio.sendHello(std::stoi(session), server.address(), std::stoi(audioPort));
    video.sendHello(std::stoi(session), server.address(), std::stoi(videoPort));
    ASSERT_TRUE(server.waitForRequest("hello", {{"channel", "video"}, {"accepted", "1"}}));

    // Start with the last argument 1; the same request with 0 stops further down.
    expectWellFormed(client.request(ControlClient::startPlay(session, "1024", 4, 1)), 34104);
    const auto firstVideo = nextVideo(video, 5s);
    ASSERT_TRUE(firstVideo);
    EXPECT_EQ(firstVideo->payloadType, 96);
    EXPECT_EQ(firstVideo->timestamp, 0u) << "video time starts at the file position";
    // Audio reaches the audio receiver with payload type 97.
    const auto firstAudio = audio.receive(5s);
    ASSERT_TRUE(firstAudio);
    ASSERT_TRUE(parseRtp(*firstAudio));
    EXPECT_EQ(parseRtp(*firstAudio)->payloadType, 97);

    // Heartbeats are still answered while media flow.
    expectWellFormed(client.request(ControlClient::heartbeat(34101, session)), 34101);

    const auto stop = client.request(ControlClient::startPlay(session, "1024", 4, 0));
    expectWellFormed(stop, 34104);
    ASSERT_TRUE(server.waitForRequest("media", {{"state", "stopped"}}));
    // Drains 200 ms of packets already on the way, then expects a full second of none.
    video.collect(200ms);
    EXPECT_TRUE(video.collect(1000ms).empty()) << "media go on after the stop";

    // The 34103 log line records the session and the addresses the ports request announced.
    const auto logged = server.waitForRequest("control", {{"code", "34103"}});
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->field("video"), video.address());
    EXPECT_EQ(logged->field("audio"), audio.address());
    EXPECT_EQ(logged->field("session"), session);
    client.close();
    // The client's own close is logged with reason peer.
    ASSERT_TRUE(server.waitForRequest("close", {{"reason", "peer"}}));
    EXPECT_EQ(server.stop(), 0) << server.errorOutput();
}

TEST(MediaServerSessionTest, LiveFileLoopsWithTimestampsGoingOn) {
    MediaServerConfig config;
    // A one-second live file, so it loops during the test.
    config.liveMedia = lectureClip(1.0);
    MediaServerProcess server(config);
    ControlClient client;
    ASSERT_TRUE(client.connect(server.address(), 30002));
    const std::string session = client.request(ControlClient::login(34100))->sessionId;
    UdpReceiver audio, video;
    ASSERT_TRUE(client.request(ControlClient::mediaParam(session, "7", 1)));
    ASSERT_TRUE(client.request(ControlClient::udpPort(session, "7", 1, video.address(), audio.address())));
    ASSERT_TRUE(client.request(ControlClient::startPlay(session, "7", 1, 1)));

    // Three passes of a one-second file: the key frames' times keep growing past its end.
    uint32_t latest = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Runs until a video timestamp reaches 225000 ticks, 2.5 s at 90 kHz, which a one-second file
    // only reaches on its third pass, or until ten seconds pass.
    while (latest < 2 * 90000 + 45000 && std::chrono::steady_clock::now() < deadline) {
        const auto header = nextVideo(video, 2s);
        ASSERT_TRUE(header) << "the live stream ended";
        // A step back of up to 3600 ticks, 40 ms at 90 kHz, is tolerated; a larger one fails.
        EXPECT_GE(header->timestamp + 3600u, latest) << "time went backwards";
        latest = std::max(latest, header->timestamp);
    }
    EXPECT_GE(latest, 2u * 90000u + 45000u);
    EXPECT_EQ(server.stop(), 0) << server.errorOutput();
}

TEST(MediaServerSessionTest, OnDemandSessionFollowsPauseSeekAndResume) {
    testsupport::TempDir folder;
    std::filesystem::create_directories(folder.file("vod"));
    // The clip is linked as vod/lesson.mp4 under the folder, and the request names it by its path
    // from the folder's root.
    std::filesystem::create_symlink(lectureClip(4.0, 22050), folder.file("vod/lesson.mp4"));
    MediaServerConfig config;
    config.vodFolder = folder.path();
    MediaServerProcess server(config);
    ControlClient client;
    // On-demand sessions use port 30003 and message codes from 35101 up.
    ASSERT_TRUE(client.connect(server.address(), 30003));

    const auto login = client.request(ControlClient::login(35101));
    expectWellFormed(login, 35101);
    const std::string session = login->sessionId;
    ASSERT_TRUE(isNumber(session));

    const auto file = client.request(ControlClient::vodFile("/vod/lesson.mp4"));
    expectWellFormed(file, 35103);
    // The 22050 Hz clip is reported at 44100, double its rate, as the live answer doubles 24000 to
    // 48000; TotalTime is the clip's four seconds.
    EXPECT_EQ(file->bodyText("AudioParam/Sample"), "44100");
    EXPECT_EQ(file->bodyText("TotalTime"), "4");
    EXPECT_NE(file->bodyElement("VideosParam"), nullptr);

    UdpReceiver audio, video;
    // vodPort takes the audio port before the video port, the opposite order to the live request.
    const auto ports = client.request(ControlClient::vodPort(session, audio.port(), video.port()));
    expectWellFormed(ports, 35104);
    // The server's audio port comes from SvrStreams/Audio and its video port from the Stream
    // element with id 1.
    ASSERT_TRUE(isNumber(ports->bodyText("SvrStreams/Audio"))) << ports->text;
    const auto* stream = ports->bodyElement("SvrStreams/Stream");
    ASSERT_NE(stream, nullptr);
    EXPECT_STREQ(stream->Attribute("id"), "1");
    ASSERT_TRUE(isNumber(stream->GetText() ? stream->GetText() : ""));
    audio.sendHello(std::stoi(session), server.address(), std::stoi(ports->bodyText("SvrStreams/Audio")));
    video.sendHello(std::stoi(session), server.address(), std::stoi(stream->GetText()));

    // Starts from position "0", so the first video timestamp is 0.
    expectWellFormed(client.request(ControlClient::vodStart("0", session)), 35105);
    const auto start = nextVideo(video, 5s);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->timestamp, 0u);

    // Operation 2 pauses, as the paused state in the log shows.
    expectWellFormed(client.request(ControlClient::vodOper(2, 0)), 35106);
    ASSERT_TRUE(server.waitForRequest("media", {{"state", "paused"}}));
    video.collect(200ms);
    EXPECT_TRUE(video.collect(800ms).empty()) << "media go on while paused";
    // Heartbeats, code 35102 here, are answered while paused.
    expectWellFormed(client.request(ControlClient::heartbeat(35102, session)), 35102);

    // Operation 3 with 2 seeks to 2 s, logged as position 2.000; operation 1 then resumes.
    expectWellFormed(client.request(ControlClient::vodOper(3, 2)), 35106);
    ASSERT_TRUE(server.waitForRequest("media", {{"state", "seek"}, {"position", "2.000"}}));
    expectWellFormed(client.request(ControlClient::vodOper(1, 0)), 35106);
    const auto resumed = nextVideo(video, 5s);
    ASSERT_TRUE(resumed);
    // 2 s at 90 kHz is 180000 ticks.
    EXPECT_EQ(resumed->timestamp, 2u * 90000u) << "the key frame at 2 s carries the file position";

    // The player sends no stop: a closed connection ends the media.
    client.close();
    // The close is logged with the session id, and media must stop within the 1.2 s that follow.
    ASSERT_TRUE(server.waitForRequest("close", {{"session", session}}));
    video.collect(200ms);
    EXPECT_TRUE(video.collect(1000ms).empty()) << "media go on after the connection closed";
    EXPECT_EQ(server.stop(), 0) << server.errorOutput();
}

TEST(MediaServerSessionTest, RequestsThatMustFailGetTheirReturnCode) {
    testsupport::TempDir folder;
    std::filesystem::create_symlink(lectureClip(), folder.file("lesson.mp4"));
    MediaServerConfig config;
    config.vodFolder = folder.path();
    // Two ConfIDs are accepted; "room7" differs from "Room7" only in case and is refused, so
    // matching is case-sensitive.
    config.flags = {"--conf-id", "1024", "--conf-id", "Room7"};
    MediaServerProcess server(config);

    // One request that must fail: the port, whether to log in first, the request built from the
    // session id, and the expected code and ReturnCode.
    struct Case {
        const char* what;
        int port;
        bool login;
        std::function<std::string(const std::string& session)> request;
        int code;
        int returnCode;
    };
    // ReturnCodes here: 3 for an unknown ConfID, 2 for an unknown or missing session, 4 for an
    // unknown file, a path outside the folder or ports before a file, and 6 for a live code on the
    // on-demand port.
    const std::vector<Case> cases = {
        {"unknown ConfID", 30002, true, [](auto& s) { return ControlClient::mediaParam(s, "1025", 4); }, 34102, 3},
        {"ConfID in another case", 30002, true, [](auto& s) { return ControlClient::mediaParam(s, "room7", 4); }, 34102, 3},
        {"unknown session", 30002, true, [](auto&) { return ControlClient::mediaParam("999", "1024", 4); }, 34102, 2},
        {"no login", 30002, false, [](auto&) { return ControlClient::startPlay("1001", "1024", 4, 1); }, 34104, 2},
        {"unknown file", 30003, true, [](auto&) { return ControlClient::vodFile("/missing.mp4"); }, 35103, 4},
        {"file outside the folder", 30003, true, [](auto&) { return ControlClient::vodFile("../lesson.mp4"); }, 35103, 4},
        {"file without login", 30003, false, [](auto&) { return ControlClient::vodFile("lesson.mp4"); }, 35103, 2},
        {"ports of another session", 30003, true, [](auto&) { return ControlClient::vodPort("5", 1, 2); }, 35104, 2},
        {"live message on the on-demand port", 30003, true, [](auto& s) { return ControlClient::heartbeat(34101, s); }, 34101, 6},
        {"ports before the file", 30003, true, [](auto& s) { return ControlClient::vodPort(s, 1, 2); }, 35104, 4},
    };
    // Each case uses a new connection, so sessions and chosen files do not carry over between
    // cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControlClient client;
        ASSERT_TRUE(client.connect(server.address(), c.port));
        std::string session;
        // The login code follows the port: 34100 on 30002, 35101 on 30003.
        if (c.login) session = client.request(ControlClient::login(c.port == 30002 ? 34100 : 35101))->sessionId;
        const auto answer = client.request(c.request(session));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->code, c.code);
        EXPECT_EQ(answer->returnCode, c.returnCode) << answer->text;
        // Failed answers carry a body too.
        EXPECT_TRUE(answer->hasBody);
    }
    EXPECT_EQ(server.stop(), 0) << server.errorOutput();
}

TEST(MediaServerSessionTest, ReadsFramesBackToBackWithTrailers) {
    MediaServerProcess server;
    ControlClient client;
    ASSERT_TRUE(client.connect(server.address(), 30002));
    // Two frames in one write, the first with a trailer: both are answered, in order.
    std::string frames;
    // The login frame gets a 300-byte trailer of 'x', and the heartbeat none.
    for (const auto& [body, trailer] : {std::pair{ControlClient::login(34100), std::string(300, 'x')},
                                        std::pair{ControlClient::heartbeat(34101, "1001"), std::string()}}) {
        std::string head(8, '\0');
        const uint32_t lengths[2] = {static_cast<uint32_t>(body.size()), static_cast<uint32_t>(trailer.size())};
        // The head is two little-endian 32-bit lengths, body then trailer: byte i takes byte i % 4
        // of lengths[i / 4], so a 300-byte trailer fills bytes 4 to 7 with 0x2C 0x01 0x00 0x00.
        for (int i = 0; i < 8; ++i) head[i] = static_cast<char>(lengths[i / 4] >> (8 * (i % 4)));
        frames += head + body + trailer;
    }
    // One send for both frames; MSG_NOSIGNAL keeps a closed socket from raising SIGPIPE.
    ASSERT_EQ(::send(client.fd(), frames.data(), frames.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frames.size()));
    const auto login = client.receive();
    const auto heartbeat = client.receive();
    ASSERT_TRUE(login && heartbeat);
    EXPECT_EQ(login->code, 34100);
    EXPECT_EQ(heartbeat->code, 34101);
    EXPECT_EQ(heartbeat->returnCode, 0) << heartbeat->text;
    // The login is logged with its trailer length of 300.
    ASSERT_TRUE(server.waitForRequest("control", {{"code", "34100"}, {"trailer", "300"}}));

    // A ConfID too long to echo within the player's 1023 bytes is refused, not echoed.
    const auto longConf = client.request(ControlClient::mediaParam(login->sessionId, std::string(1000, 'c'), 4));
    ASSERT_TRUE(longConf);
    // A 1000-character ConfID gets ReturnCode 5, and the refusal still fits in 1023 bytes.
    EXPECT_EQ(longConf->returnCode, 5);
    EXPECT_LE(longConf->text.size(), 1023u);
}

TEST(MediaServerSessionTest, OverlongFrameClosesOnlyItsConnection) {
    MediaServerProcess server;
    ControlClient bad, good;
    ASSERT_TRUE(bad.connect(server.address(), 30002));
    ASSERT_TRUE(good.connect(server.address(), 30002));
    // Little-endian body length 0x7FFFFFFF with no trailer.
    const unsigned char head[8] = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};
    ASSERT_EQ(::send(bad.fd(), head, sizeof head, MSG_NOSIGNAL), 8);
    // The server closes the bad connection and logs frame-too-long, while the other connection,
    // opened earlier, still gets its login answered.
    EXPECT_TRUE(bad.closedByPeer(5s));
    ASSERT_TRUE(server.waitForRequest("control-error", {{"reason", "frame-too-long"}}));
    const auto answer = good.request(ControlClient::login(34100));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->returnCode, 0);
    EXPECT_EQ(server.stop(), 0) << server.errorOutput();
}

// Stopping with media running still exits with status 0, closes the control connection within two
// seconds and logs a stopped line.
TEST(MediaServerSessionTest, StopsCleanlyWhileSessionsRun) {
    MediaServerConfig config;
    config.liveMedia = lectureClip();
    MediaServerProcess server(config);
    ControlClient client;
    ASSERT_TRUE(client.connect(server.address(), 30002));
    const std::string session = client.request(ControlClient::login(34100))->sessionId;
    UdpReceiver audio, video;
    ASSERT_TRUE(client.request(ControlClient::udpPort(session, "1", 4, video.address(), audio.address())));
    ASSERT_TRUE(client.request(ControlClient::startPlay(session, "1", 4, 1)));
    ASSERT_TRUE(video.receive(5s));
    EXPECT_EQ(server.stop(), 0) << server.errorOutput();
    EXPECT_TRUE(client.closedByPeer(2s));
    EXPECT_FALSE(server.requests("stopped").empty());
}

// A one-second on-demand file plays to its end, logged as ended; a seek to 0 afterwards plays it
// again from timestamp 0.
TEST(MediaServerSessionTest, OnDemandSeekAfterTheEndPlaysOn) {
    testsupport::TempDir folder;
    std::filesystem::create_symlink(lectureClip(1.0), folder.file("short.mp4"));
    MediaServerConfig config;
    config.vodFolder = folder.path();
    MediaServerProcess server(config);
    ControlClient client;
    ASSERT_TRUE(client.connect(server.address(), 30003));
    const std::string session = client.request(ControlClient::login(35101))->sessionId;
    ASSERT_EQ(client.request(ControlClient::vodFile("short.mp4"))->returnCode, 0);
    UdpReceiver audio, video;
    ASSERT_EQ(client.request(ControlClient::vodPort(session, audio.port(), video.port()))->returnCode, 0);
    ASSERT_EQ(client.request(ControlClient::vodStart("0", session))->returnCode, 0);
    ASSERT_TRUE(server.waitForRequest("media", {{"state", "ended"}}));
    video.collect(200ms);
    ASSERT_TRUE(client.request(ControlClient::vodOper(3, 0)));
    const auto again = nextVideo(video, 5s);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->timestamp, 0u);
    EXPECT_EQ(server.stop(), 0) << server.errorOutput();
}
