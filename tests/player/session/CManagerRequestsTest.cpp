// The request catalogue over real loopback TCP: every request's text byte for byte, the
// verdict on a real answer and what the answer stores; refused over-long requests; and the
// heartbeat's SessionId read whole while the receiving side stores new ones.
#include "platform/system/Thread.h"
#include "tests/player/session/ControlPeer.h"
#include "tests/player/session/MessagesFixture.h"

#include <tinyxml2.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string Xml(const std::string& rest) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + rest; }

std::string Response(int code, int returnCode, const std::string& body, const std::string& sessionId = "S-1") {
    return "<RespMsg><MsgHead><MsgCode>" + std::to_string(code) + "</MsgCode><ReturnCode>" +
           std::to_string(returnCode) + "</ReturnCode><SessionId>" + sessionId + "</SessionId></MsgHead><MsgBody>" +
           body + "</MsgBody></RespMsg>";
}

// Fixture that connects the manager to a ControlPeer on loopback and then sets the session fields
// that the requests embed, so each test starts with an accepted control connection and known
// values.
class CManagerRequestsTest : public MessagesFixture {
protected:
    void SetUp() override {
        MessagesFixture::SetUp();
        // ConnectServer comes before accept, because the peer's accept takes the connection the
        // manager has just opened; if either fails, the ASSERT in SetUp stops the test before any
        // exchange runs.
        ASSERT_TRUE(manager->ConnectServer("127.0.0.1", peer.port()));
        ASSERT_TRUE(peer.accept());
        SetSessionId("S-1");
        SetConfID("Conf-1");
        // These values show up in the expected requests: UniType 4 as <UniType>4, PlayType 1 picks
        // the live codes (34xxx) over the on-demand ones, and local ports 10000/10001 fill the
        // audio and video receive addresses.
        access.UniType() = 4;
        access.PlayType() = 1;
        access.LocalPort()[0] = 10000;
        access.LocalPort()[1] = 10001;
    }

    struct Exchange {
        bool result;
        std::string request;
    };
    // Runs the operation while the peer reads one request and, if given, answers it.
    Exchange exchange(const std::function<bool()>& operation, const std::optional<std::string>& answer) {
        // If the peer reads no frame, this stays empty and the request becomes "<nothing>", so a
        // case that expected a request fails with a readable difference.
        std::optional<std::string> request;
        // The peer runs on its own thread because the operation blocks on the manager's send and
        // then, for most requests, on the answer; the answer goes out only after a request
        // arrives, so a refused request gets no reply.
        platform::Thread server([&] {
            request = peer.readFrame();
            if (request && answer) peer.sendFrame(*answer);
        });
        const bool result = operation();
        // The join comes before request is read, since the server thread writes it.
        server.join();
        return {result, request.value_or("<nothing>")};
    }

    ControlPeer peer;
};

TEST_F(CManagerRequestsTest, EveryRequestIsSentAsWrittenAndItsAnswerJudged) {
    using Check = std::function<void(CManager&)>;
    // In each case, setup runs after the shared reset, answer set to nullopt means the peer
    // replies nothing (the operation must then return without waiting), and check inspects what
    // the answer stored.
    struct Case {
        const char* name;
        std::function<void(CManager&)> setup;
        std::function<bool(CManager&)> operation;
        std::string request;
        std::optional<std::string> answer;
        bool result;
        Check check;
    };
    const auto none = [](CManager&) {};
    const std::string fileInfo =
        "<AudioParam><Sample>44100</Sample></AudioParam><TotalTime>300</TotalTime><VideosParam/>";
    const std::string portList =
        "<RecvPortInfo><StrmId type=\"int\">7</StrmId><RcvAddress type=\"string\">127.0.0.1:10001</RcvAddress>"
        "<AudRcvAddress type=\"string\">127.0.0.1:10000</AudRcvAddress></RecvPortInfo>";
    auto udpPortRequest = [](const std::string& list) {
        return Xml("<ReqMsg><MsgHead><MsgCode tpye=\"int\">34103</MsgCode><SessionId type= \"string\">S-1</SessionId>"
                   "</MsgHead><MsgBody><GetUDPPortReq><ConfID type=\"string\">Conf-1</ConfID><UniType type=\"int\">4"
                   "</UniType><RecvPortInfoArray>" +
                   list + "</RecvPortInfoArray></GetUDPPortReq></MsgBody></ReqMsg>");
    };
    // The server's audio port 5000 and video port 5002 come back as ServerPort()[0] and
    // ServerPort()[1], which is the order that ports(audio, video) checks.
    const std::string portAnswer = Response(
        34103, 0,
        "<GetUDPPortResp><SendPortInfoArray><SendPortInfo><StrmId>3</StrmId><SndAddress>5002</SndAddress>"
        "<AudSndAddress>5000</AudSndAddress></SendPortInfo></SendPortInfoArray></GetUDPPortResp>");
    // Action 1 starts and 0 stops; the "live stop awaits nothing" case gives no answer for action
    // 0, so the stop returns true without a reply.
    auto startPlay = [](int action) {
        return Xml("<ReqMsg><MsgHead><MsgCode tpye=\"int\">34104</MsgCode><SessionId type= \"string\">S-1</SessionId>"
                   "</MsgHead><MsgBody><StartPlayReq><ConfID type=\"string\">Conf-1</ConfID><UniType type=\"int\">4"
                   "</UniType><Action type=\"int\">" +
                   std::to_string(action) + "</Action></StartPlayReq></MsgBody></ReqMsg>");
    };
    auto ports = [](int audio, int video) {
        return [audio, video](CManager& m) {
            EXPECT_EQ(CManagerTestAccess(&m).ServerPort()[0], audio);
            EXPECT_EQ(CManagerTestAccess(&m).ServerPort()[1], video);
        };
    };

    const std::vector<Case> cases = {
        {"live login", none, [](CManager& m) { return m.LoginServer(1); },
         Xml("<ReqMsg><MsgHead><MsgCode type=\"int\">34100</MsgCode></MsgHead><MsgBody><LoginReq><UserName "
             "type=\"string\">tolmera</UserName><Password type=\"string\">tolmera</Password></LoginReq></MsgBody>"
             "</ReqMsg>"),
         Response(34100, 0, "<LoginResp/>", "4242"), true,
         [](CManager& m) { EXPECT_STREQ(CManagerTestAccess(&m).SessionId(), "4242"); }},
        {"refused live login", none, [](CManager& m) { return m.LoginServer(2); },
         Xml("<ReqMsg><MsgHead><MsgCode type=\"int\">34100</MsgCode></MsgHead><MsgBody><LoginReq><UserName "
             "type=\"string\">tolmera</UserName><Password type=\"string\">tolmera</Password></LoginReq></MsgBody>"
             "</ReqMsg>"),
         Response(34100, 1, "", "4243"), false, none},
        {"on-demand login", none, [](CManager& m) { return m.LoginServer(3); },
         Xml("<ReqMsg><MsgHead><MsgCode type=\"int\">35101</MsgCode></MsgHead><MsgBody><UserName type=\"string\">"
             "tolmera</UserName><Password type=\"string\">tolmera</Password></MsgBody></ReqMsg>"),
         Response(35101, 0, "", "77"), true, [](CManager& m) { EXPECT_STREQ(CManagerTestAccess(&m).SessionId(), "77"); }},
        {"live heartbeat", none, [](CManager& m) { return m.SendHeartMsg(); },
         Xml("<ReqMsg><MsgHead><MsgCode type=\"int\">34101</MsgCode><SessionId type=\"string\">S-1</SessionId>"
             "</MsgHead><MsgBody></MsgBody></ReqMsg>"),
         std::nullopt, true, none},
        {"on-demand heartbeat", [](CManager& m) { CManagerTestAccess(&m).PlayType() = 3; },
         [](CManager& m) { return m.SendHeartMsg(); },
         Xml("<ReqMsg><MsgHead><MsgCode type=\"int\">35102</MsgCode><SessionId type=\"string\">S-1</SessionId>"
             "</MsgHead><MsgBody></MsgBody></ReqMsg>"),
         std::nullopt, true, none},
        {"media parameters", none, [](CManager& m) { return m.GetConfParam(); },
         Xml("<ReqMsg><MsgHead><MsgCode tpye=\"int\">34102</MsgCode><SessionId type= \"string\">S-1</SessionId>"
             "</MsgHead><MsgBody><GetMediaParamReq><ConfID type=\"string\">Conf-1</ConfID><UniType type=\"int\">4"
             "</UniType></GetMediaParamReq></MsgBody></ReqMsg>"),
         Response(34102, 0,
                  "<GetMediaParamResponse><ConfID>Conf-1</ConfID><UniType>4</UniType><UniStreamInfoArray>"
                  "<StreamInfo><StrmId>7</StrmId><AudSmpRate>16000</AudSmpRate></StreamInfo></UniStreamInfoArray>"
                  "</GetMediaParamResponse>"),
         true,
         [](CManager& m) {
             EXPECT_EQ(CManagerTestAccess(&m).StreamInfo().nStrmId, 7);
             EXPECT_EQ(CManagerTestAccess(&m).StreamInfo().nAudSmpRate, 16000);
             // nIndex is 0 for the first and only StreamInfo in the array.
             EXPECT_EQ(CManagerTestAccess(&m).StreamInfo().nIndex, 0);
         }},
        {"live ports for a stream with audio", [](CManager& m) { CManagerTestAccess(&m).StreamInfo() = StreamRecord{7, 16000, 0}; },
         [](CManager& m) { return m.GetLiveServerDataPort(); }, udpPortRequest(portList), portAnswer, true,
         ports(5000, 5002)},
        {"live ports for a stream without audio", [](CManager& m) { CManagerTestAccess(&m).StreamInfo() = StreamRecord{7, 0, 0}; },
         [](CManager& m) { return m.GetLiveServerDataPort(); },
         udpPortRequest("<RecvPortInfo><StrmId type=\"int\">7</StrmId><RcvAddress type=\"string\">127.0.0.1:10001"
                        "</RcvAddress><AudRcvAddress type=\"string\"></AudRcvAddress></RecvPortInfo>"),
         portAnswer, true, ports(5000, 5002)},
        {"live ports for an empty stream record", none, [](CManager& m) { return m.GetLiveServerDataPort(); },
         udpPortRequest(""), Response(34103, 0, ""), true, ports(0, 0)},
        {"live start", none, [](CManager& m) { return m.StartLivePlay(1); }, startPlay(1),
         Response(34104, 0, "<StartPlayResp/>"), true, none},
        {"refused live start", none, [](CManager& m) { return m.StartLivePlay(1); }, startPlay(1),
         Response(34104, 3, "<StartPlayResp/>"), false, none},
        {"live stop awaits nothing", none, [](CManager& m) { return m.StartLivePlay(0); }, startPlay(0), std::nullopt,
         true, none},
        {"on-demand file", none, [](CManager& m) { return m.SendVodFile("/vod/a.mp4"); },
         Xml("<ReqMsg><MsgHead><MsgCode tpye=\"int\">35103</MsgCode></MsgHead><MsgBody><FileName>/vod/a.mp4"
             "</FileName></MsgBody></ReqMsg>"),
         Response(35103, 0, fileInfo), true,
         [](CManager& m) {
             EXPECT_EQ(CManagerTestAccess(&m).TotalTime(), 300);
             EXPECT_EQ(CManagerTestAccess(&m).AudioSampleRate(), 44100);
         }},
        {"on-demand ports", none, [](CManager& m) { return m.GetServerDataPort(); },
         Xml("<ReqMsg><MsgHead><MsgCode tpye=\"int\">35104</MsgCode></MsgHead><MsgBody><SessionId>S-1</SessionId>"
             "<ClientStreams><Audio>10000</Audio><Stream id=\"1\">10001</Stream><Stream id=\"2\">0</Stream><Stream "
             "id=\"3\">0</Stream><Stream id=\"4\">0</Stream><Stream id=\"5\">0</Stream><Stream id=\"6\">0</Stream>"
             "</ClientStreams></MsgBody></ReqMsg>"),
         Response(35104, 0, "<SvrStreams><Audio>7000</Audio><Stream id=\"1\">7002</Stream></SvrStreams>"), true,
         ports(7000, 7002)},
        {"on-demand start", none, [](CManager& m) { return m.StartVodPlay(); },
         Xml("<ReqMsg><MsgHead><MsgCode tpye=\"int\">35105</MsgCode></MsgHead><MsgBody><Index>Conf-1</Index><Type>0"
             "</Type><SessionId>S-1</SessionId><Action>1</Action></MsgBody></ReqMsg>"),
         Response(35105, 0, ""), true, none},
        {"on-demand seek awaits nothing", none, [](CManager& m) { return m.SendVodOper(3, 90); },
         Xml("<ReqMsg><MsgHead><MsgCode tpye=\"int\">35106</MsgCode></MsgHead><MsgBody><OperType type=\"int\">3"
             "</OperType><SeekTime type=\"int\">90</SeekTime></MsgBody></ReqMsg>"),
         std::nullopt, true, none},
    };
    // All cases share one manager and one connection, so the session id, play type, stream record
    // and server ports are reset before each case to keep one case's results out of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetSessionId("S-1");
        access.PlayType() = 1;
        access.StreamInfo() = StreamRecord{};
        // -5 is a value no answer contains, so a ports(0, 0) check proves the call wrote zeros (as
        // in the empty stream record case) and did not leave the ports unchanged.
        access.ServerPort()[0] = access.ServerPort()[1] = -5;
        c.setup(*manager);
        const Exchange done = exchange([&] { return c.operation(*manager); }, c.answer);
        EXPECT_EQ(done.result, c.result);
        EXPECT_EQ(done.request, c.request);
        c.check(*manager);
        // Nothing else went on the wire, and the answer was taken whole.
        EXPECT_FALSE(peer.anyBytes(0));
    }
}

// The parsed answer holds a StreamInfo with StrmId 5 and no AudSmpRate, and the port request that
// follows carries an empty RecvPortInfoArray; compare the StreamRecord{7, 0, 0} case, which still
// sends one RecvPortInfo.
TEST_F(CManagerRequestsTest, AVideoOnlyMediaAnswerLeadsToAnEmptyPortList) {
    ASSERT_TRUE(manager->AnalysisConfParamResp(
        Response(34102, 0,
                 "<GetMediaParamResponse><ConfID>Conf-1</ConfID><UniType>4</UniType><UniStreamInfoArray><StreamInfo>"
                 "<StrmId>5</StrmId></StreamInfo></UniStreamInfoArray></GetMediaParamResponse>")
            .c_str()));
    // An empty body with return code 0 is enough for the port request to report success.
    const Exchange done = exchange([&] { return manager->GetLiveServerDataPort(); }, Response(34103, 0, ""));
    EXPECT_TRUE(done.result);
    EXPECT_NE(done.request.find("<RecvPortInfoArray></RecvPortInfoArray>"), std::string::npos) << done.request;
}

TEST_F(CManagerRequestsTest, LoginLogsItsEnterAndExitLines) {
    exchange([&] { return manager->LoginServer(1); }, Response(34100, 0, "<x/>"));
    EXPECT_TRUE(logged("Enter CManager::LoginServer PlayType is 1"));
    EXPECT_TRUE(logged("Eixt CManager::LoginServer PlayType is 1"));
}

// 1000 name characters plus 148 characters of fixed request text make 1148, and the logged need is
// 1149, more than the 1024 the log names, so the request is refused whole instead of being sent
// cut short.
TEST_F(CManagerRequestsTest, ARequestThatWouldNotFitIsRefusedNotCut) {
    const std::string longName(1000, 'f');
    EXPECT_FALSE(manager->SendVodFile(longName.c_str()));
    EXPECT_TRUE(logged("CManager::SendVodFile, Request Too Long, Needs 1149 Bytes Of 1024")) << logText();
    // The peer receives none of the refused request.
    EXPECT_FALSE(peer.anyBytes(200));
    // The connection is untouched: the next request goes out whole.
    EXPECT_TRUE(exchange([&] { return manager->SendVodOper(2, 0); }, std::nullopt).result);
}

TEST_F(CManagerRequestsTest, HeartbeatsCarryAWholeSessionIdWhileNewOnesAreStored) {
    // Two ids that differ at every position, so a mix of both shows.
    const std::string longId(127, 'A'), shortId(60, 'B');
    const std::string answers[2] = {Response(34101, 0, "", longId), Response(34101, 0, "", shortId)};
    // Raising the level keeps logging from serializing the storer and the sender, which would hide
    // the race.
    CLog::GetInstance()->SetLevel(2);  // keep the log out of the race
    std::atomic<bool> stop{false};
    platform::Thread storer([&] {
        // Each pass stores the other id: even i parses the 127-character answer and odd i the
        // 60-character one, so the stored SessionId changes on every parse.
        for (int i = 0; !stop; ++i) {
            int code = 0, result = 0;
            tinyxml2::XMLElement* body = nullptr;
            manager->ParseResponseHead(answers[i % 2].c_str(), code, result, body);
        }
    });
    constexpr int kBeats = 3000;
    std::vector<std::string> requests;
    // The reader takes exactly kBeats frames and stops early only if a read fails, which the size
    // assertion then reports instead of a hang.
    platform::Thread reader([&] {
        for (int i = 0; i < kBeats; ++i) {
            auto frame = peer.readFrame();
            if (!frame) return;
            requests.push_back(*frame);
        }
    });
    for (int i = 0; i < kBeats; ++i) manager->SendHeartMsg();
    reader.join();
    // stop is set only after every heartbeat has been read, so the storer keeps changing the id
    // for the whole run.
    stop = true;
    storer.join();
    CLog::GetInstance()->SetLevel(1);
    ASSERT_EQ(requests.size(), std::size_t(kBeats));
    for (const std::string& request : requests) {
        // The first "string"> in a heartbeat request ends the SessionId opening tag (MsgCode is
        // typed "int"), and 9 is the length of "string"> including both quotes and the >.
        const auto begin = request.find("\"string\">") + 9;
        const std::string id = request.substr(begin, request.find("</SessionId>") - begin);
        // "S-1" is allowed because beats sent before the storer's first parse still carry the id
        // set in SetUp.
        EXPECT_TRUE(id == longId || id == shortId || id == "S-1") << id;
    }
}

}  // namespace
