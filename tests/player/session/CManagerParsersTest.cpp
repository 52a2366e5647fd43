// The parsers of the media server's answers, fed text directly: the response head, the
// verdicts and what each answer stores in the session.
#include "tests/player/session/MessagesFixture.h"

#include <tinyxml2.h>

#include <string>
#include <vector>

namespace {

// A named null for Response's body argument, so a case reads as an answer with no MsgBody element
// at all rather than an empty one.
const char* const kNoBody = nullptr;

// An answer with a complete head; body null leaves MsgBody out.
std::string Response(int code, int returnCode, const char* body, const char* sessionId = "1001") {
    // The type attribute on MsgCode is kept to show the parser reads the element's text whatever
    // its attributes.
    std::string text = "<RespMsg><MsgHead><MsgCode type=\"int\">" + std::to_string(code) +
                       "</MsgCode><ReturnCode>" + std::to_string(returnCode) + "</ReturnCode><SessionId>" +
                       sessionId + "</SessionId></MsgHead>";
    if (body) text += std::string("<MsgBody>") + body + "</MsgBody>";
    return text + "</RespMsg>";
}

class CManagerParsersTest : public MessagesFixture {};

TEST_F(CManagerParsersTest, ResponseHeadNeedsEveryHeadElementAndStoresTheSessionId) {
    struct Case {
        const char* name;
        std::string text;
        bool body;
        int msgCode, returnCode;
        const char* sessionAfter;  // the previous one is "prev"
    };
    // Three hundred characters overflow the session id field; the last case expects only the first
    // 127 to be kept.
    const std::string longId(300, '7');
    // The cases show MsgBody is handed back only when MsgHead holds MsgCode, ReturnCode and
    // SessionId: MsgCode is still read when a later element is missing, an empty SessionId keeps
    // the stored id yet counts as present, numbers parse like atoi so "0x10" gives 0 and " 12abc"
    // gives 12, and whitespace around the id is trimmed.
    const std::vector<Case> cases = {
        {"complete", Response(34100, 0, "<x/>", "555"), true, 34100, 0, "555"},
        {"root of any name",
         "<Whatever><MsgHead><MsgCode>35101</MsgCode><ReturnCode>2</ReturnCode><SessionId>9</SessionId></MsgHead>"
         "<MsgBody/></Whatever>",
         true, 35101, 2, "9"},
        {"no MsgBody", Response(34101, 0, kNoBody, "556"), false, 34101, 0, "556"},
        {"no ReturnCode",
         "<R><MsgHead><MsgCode>34100</MsgCode><SessionId>8</SessionId></MsgHead><MsgBody><a/></MsgBody></R>", false,
         34100, 0, "prev"},
        {"no SessionId",
         "<R><MsgHead><MsgCode>34100</MsgCode><ReturnCode>0</ReturnCode></MsgHead><MsgBody><a/></MsgBody></R>",
         false, 34100, 0, "prev"},
        {"empty SessionId keeps the previous",
         "<R><MsgHead><MsgCode>34100</MsgCode><ReturnCode>0</ReturnCode><SessionId></SessionId></MsgHead>"
         "<MsgBody/></R>",
         true, 34100, 0, "prev"},
        {"no MsgHead", "<R><MsgBody/></R>", false, 0, 0, "prev"},
        {"no MsgCode", "<R><MsgHead><ReturnCode>0</ReturnCode><SessionId>3</SessionId></MsgHead><MsgBody/></R>",
         false, 0, 0, "prev"},
        {"not XML", "HTTP/1.1 200 OK", false, 0, 0, "prev"},
        {"empty text", "", false, 0, 0, "prev"},
        {"numbers read the atoi way",
         "<R><MsgHead><MsgCode>0x10</MsgCode><ReturnCode> 12abc</ReturnCode><SessionId>\n  77  \n</SessionId>"
         "</MsgHead><MsgBody/></R>",
         true, 0, 12, "77"},
        {"an over-long SessionId is cut to the field", Response(34100, 0, "", longId.c_str()), true, 34100, 0,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before each case so sessionAfter tells whether the parser wrote the id.
        SetSessionId("prev");
        int msgCode = 0, returnCode = 0;
        tinyxml2::XMLElement* body = nullptr;
        // A document comes back even for empty or non-XML text; body points into it, so the
        // document must outlive any use of body.
        const auto doc = manager->ParseResponseHead(c.text.c_str(), msgCode, returnCode, body);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(body != nullptr, c.body);
        EXPECT_EQ(msgCode, c.msgCode);
        EXPECT_EQ(returnCode, c.returnCode);
        // A null sessionAfter means the over-long id cut to 127 characters.
        EXPECT_EQ(std::string(access.SessionId()), c.sessionAfter ? c.sessionAfter : longId.substr(0, 127));
    }
}

TEST_F(CManagerParsersTest, LoginAndStartVerdictsNeedTheCodeAZeroResultAndABody) {
    struct Case {
        const char* name;
        std::string text;
        int askedCode;
        bool result;
    };
    // Both checks get each answer and must agree: true only when the code is the asked one, the
    // result is 0, MsgBody is present and the head is complete, with an empty MsgBody counting as
    // present.
    const std::vector<Case> cases = {
        {"login", Response(34100, 0, "<LoginResp/>"), 34100, true},
        {"on-demand login", Response(35101, 0, ""), 35101, true},
        {"another code", Response(34101, 0, ""), 34100, false},
        {"a failing result", Response(34100, 1, ""), 34100, false},
        {"no body", Response(34100, 0, kNoBody), 34100, false},
        {"incomplete head",
         "<R><MsgHead><MsgCode>34100</MsgCode><ReturnCode>0</ReturnCode></MsgHead><MsgBody/></R>", 34100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager->CheckLoginResp(c.text.c_str(), c.askedCode), c.result);
        EXPECT_EQ(manager->CheckStartPlayResp(c.text.c_str(), c.askedCode), c.result);
    }
}

TEST_F(CManagerParsersTest, MediaParametersFillTheOneStreamRecordFromTheLastStreamWithAudio) {
    // The defaults match the ConfID and UniType stored before each case, so a case changes only
    // the value it tests.
    auto media = [](const std::string& inner, const char* confId = "Conf-1", const char* uniType = "4") {
        return "<GetMediaParamResponse><ConfID>" + std::string(confId) + "</ConfID><UniType>" + uniType +
               "</UniType>" + inner + "</GetMediaParamResponse>";
    };
    auto stream = [](const char* id, const char* rate) {
        std::string text = "<StreamInfo>";
        if (id) text += std::string("<StrmId>") + id + "</StrmId>";
        if (rate) text += std::string("<AudSmpRate>") + rate + "</AudSmpRate>";
        return text + "</StreamInfo>";
    };
    auto array = [](const std::string& streams) { return "<UniStreamInfoArray>" + streams + "</UniStreamInfoArray>"; };
    struct Case {
        const char* name;
        std::string text;
        bool result;
        // Given in aggregate order as nStrmId, nAudSmpRate, nIndex, matching the field checks
        // below.
        StreamRecord record;
        int sampleRate;
        const char* logLine;
    };
    // All zero is what every case without an accepted audio stream expects, whether the answer
    // succeeds or fails, so the record is cleared on every path.
    const StreamRecord empty{};
    // Only a stream with a non-empty StrmId and AudSmpRate fills the record, and a later such
    // stream replaces an earlier one; the sample rate copies the record's rate, nIndex stays 0,
    // ConfID is compared case-sensitively and UniType must equal the stored 4.
    const std::vector<Case> cases = {
        {"video then audio", Response(34102, 0, media(array(stream("5", nullptr) + stream("7", "16000"))).c_str()),
         true, {7, 16000, 0}, 16000, "CManager::AnalysisConfParamResp, Not AudSmpRate Node"},
        {"video only", Response(34102, 0, media(array(stream("5", nullptr))).c_str()), true, empty, 0,
         "CManager::AnalysisConfParamResp, Not AudSmpRate Node"},
        {"a later audio stream replaces",
         Response(34102, 0, media(array(stream("3", "8000") + stream("4", "44100"))).c_str()), true, {4, 44100, 0},
         44100, "Exit CManager::AnalysisConfParamResp"},
        {"empty rate is video", Response(34102, 0, media(array(stream("3", ""))).c_str()), true, empty, 0,
         "CManager::AnalysisConfParamResp, Not AudSmpRate Content"},
        {"stream without id skipped", Response(34102, 0, media(array(stream(nullptr, "8000"))).c_str()), true, empty,
         0, "CManager::AnalysisConfParamResp, Not StrmId Node"},
        {"stream with empty id skipped", Response(34102, 0, media(array(stream("", "8000"))).c_str()), true, empty, 0,
         "CManager::AnalysisConfParamResp, Not StrmId Content"},
        {"ConfID differing in case", Response(34102, 0, media(array(stream("7", "16000")), "conf-1").c_str()), false,
         empty, 0, "CManager::AnalysisConfParamResp, ConfID Err"},
        {"ConfID missing", Response(34102, 0, "<GetMediaParamResponse><UniType>4</UniType></GetMediaParamResponse>"),
         false, empty, 0, "CManager::AnalysisConfParamResp, Not ConfID Node"},
        {"ConfID empty", Response(34102, 0, media(array(stream("7", "16000")), "").c_str()), false, empty, 0,
         "CManager::AnalysisConfParamResp, ConfID Content Is NULL"},
        {"UniType differs", Response(34102, 0, media(array(stream("7", "16000")), "Conf-1", "2").c_str()), false,
         empty, 0, "CManager::AnalysisConfParamResp, UniType Err"},
        {"UniType missing", Response(34102, 0, "<GetMediaParamResponse><ConfID>Conf-1</ConfID></GetMediaParamResponse>"),
         false, empty, 0, "CManager::AnalysisConfParamResp, Not UniType Node"},
        {"UniType empty", Response(34102, 0, media(array(stream("7", "16000")), "Conf-1", "").c_str()), false, empty,
         0, "CManager::AnalysisConfParamResp, UniType Content Is NULL"},
        {"no stream array", Response(34102, 0, media("").c_str()), false, empty, 0,
         "CManager::AnalysisConfParamResp, Not UniStreamInfoArray Node"},
        {"no stream", Response(34102, 0, media(array("")).c_str()), false, empty, 0,
         "CManager::AnalysisConfParamResp, Not StreamInfo"},
        {"no response element", Response(34102, 0, "<Other/>"), false, empty, 0,
         "CManager::AnalysisConfParamResp, GetMediaParamResponse=NULL"},
        {"another code", Response(34103, 0, media(array(stream("7", "16000"))).c_str()), false, empty, 0,
         "CManager::AnalysisConfParamResp, nMsgCodeTemp != nMsgCode"},
        {"a failing result", Response(34102, 5, media(array(stream("7", "16000"))).c_str()), false, empty, 0,
         "CManager::AnalysisConfParamResp, 0 != nResultCode"},
        {"no body", Response(34102, 0, kNoBody), false, empty, 0, "CManager::AnalysisConfParamResp, MsgBody=NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetConfID("Conf-1");
        access.UniType() = 4;
        access.AudioSampleRate() = 0;
        // Seeded with non-zero values so a record left untouched would show against the zeros
        // expected.
        access.StreamInfo() = StreamRecord{1, 2, 3};
        skipLog();
        EXPECT_EQ(manager->AnalysisConfParamResp(c.text.c_str()), c.result);
        const StreamRecord& record = access.StreamInfo();
        EXPECT_EQ(record.nStrmId, c.record.nStrmId);
        EXPECT_EQ(record.nAudSmpRate, c.record.nAudSmpRate);
        EXPECT_EQ(record.nIndex, c.record.nIndex);
        EXPECT_EQ(access.AudioSampleRate(), c.sampleRate);
        // Each case names one log line the parse must have written, which tells apart the many
        // ways it fails.
        EXPECT_TRUE(logged(c.logLine)) << logText();
    }
}

// Per the cases, SndAddress goes to ServerPort()[1] and AudSndAddress to [0]; with both present
// any StrmId is taken, while an entry without audio gives its video port only when its StrmId is
// the recorded one. Entries lacking StrmId or SndAddress are skipped for later ones, a missing
// GetUDPPortResp or array still succeeds with both ports at 0, and a wrong code or failing result
// returns false with the ports already filled.
TEST_F(CManagerParsersTest, LivePortAnswerFillsTheServerPorts) {
    auto ports = [](const std::string& infos) {
        return "<GetUDPPortResp><SendPortInfoArray>" + infos + "</SendPortInfoArray></GetUDPPortResp>";
    };
    auto info = [](const char* id, const char* video, const char* audio) {
        std::string text = "<SendPortInfo>";
        if (id) text += std::string("<StrmId>") + id + "</StrmId>";
        if (video) text += std::string("<SndAddress>") + video + "</SndAddress>";
        if (audio) text += std::string("<AudSndAddress>") + audio + "</AudSndAddress>";
        return text + "</SendPortInfo>";
    };
    struct Case {
        const char* name;
        std::string text;
        bool result;
        int audioPort, videoPort;
        const char* logLine;
    };
    // The stream record holds stream 7 at index 0.
    const std::vector<Case> cases = {
        {"audio and video whatever the StrmId", Response(34103, 0, ports(info("99", "5002", "5000")).c_str()), true,
         5000, 5002, "Enter CManager::AnalysisLiveServerDataPortResp"},
        {"video only for the recorded stream", Response(34103, 0, ports(info("7", "6002", nullptr)).c_str()), true, 0,
         6002, "CManager::AnalysisLiveServerDataPortResp, Not AudSndAddress Node"},
        {"video only for another stream", Response(34103, 0, ports(info("8", "6002", "")).c_str()), true, 0, 0,
         "CManager::AnalysisLiveServerDataPortResp, AudSndAddress Content Is NULL"},
        {"no StrmId skipped", Response(34103, 0, ports(info(nullptr, "5002", "5000")).c_str()), true, 0, 0,
         "CManager::AnalysisLiveServerDataPortResp, Not StrmId Node"},
        {"empty StrmId skipped", Response(34103, 0, ports(info("", "5002", "5000")).c_str()), true, 0, 0,
         "CManager::AnalysisLiveServerDataPortResp, Not StrmId Content"},
        {"no SndAddress skipped", Response(34103, 0, ports(info("7", nullptr, "5000")).c_str()), true, 0, 0,
         "CManager::AnalysisLiveServerDataPortResp, Not SndAddress Node"},
        {"empty SndAddress skipped then the next", Response(34103, 0, ports(info("7", "", "5000") + info("7", "5008", "5006")).c_str()),
         true, 5006, 5008, "CManager::AnalysisLiveServerDataPortResp, SndAddress Content Is NULL"},
        {"no port element", Response(34103, 0, "<Other/>"), true, 0, 0,
         "CManager::AnalysisLiveServerDataPortResp Not GetUDPPortResp Node"},
        {"no port array", Response(34103, 0, "<GetUDPPortResp/>"), true, 0, 0,
         "CManager::AnalysisLiveServerDataPortResp Not  SendPortInfoArray Node"},
        {"another code still fills the ports", Response(34104, 0, ports(info("1", "5002", "5000")).c_str()), false,
         5000, 5002, "Enter CManager::AnalysisLiveServerDataPortResp"},
        {"a failing result", Response(34103, 1, ports(info("1", "5002", "5000")).c_str()), false, 5000, 5002,
         "Enter CManager::AnalysisLiveServerDataPortResp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stream 7 is the recorded stream, the one StrmId that entries without an audio port are
        // matched against.
        access.StreamInfo() = StreamRecord{7, 16000, 0};
        // Seeded with 1 so the zeros expected show each parse resets both ports.
        access.ServerPort()[0] = access.ServerPort()[1] = 1;
        skipLog();
        EXPECT_EQ(manager->AnalysisLiveServerDataPortResp(c.text.c_str()), c.result);
        EXPECT_EQ(access.ServerPort()[0], c.audioPort);
        EXPECT_EQ(access.ServerPort()[1], c.videoPort);
        EXPECT_TRUE(logged(c.logLine)) << logText();
    }
}

TEST_F(CManagerParsersTest, OnDemandPortAnswerTakesAudioAndStreamOne) {
    struct Case {
        const char* name;
        std::string text;
        bool result;
        int audioPort, videoPort;
    };
    // Audio fills ServerPort()[0] and only a Stream whose id attribute is 1 fills [1]; the later
    // empty id-1 element leaves 7002 in place, an empty Audio gives 0 but succeeds, and without
    // Audio, without SvrStreams, with another code or a non-zero result the answer fails with both
    // ports at 0.
    const std::vector<Case> cases = {
        {"audio and stream 1",
         Response(35104, 0, "<SvrStreams><Audio>7000</Audio><Stream id=\"1\">7002</Stream></SvrStreams>"), true, 7000,
         7002},
        {"stream 2 only",
         Response(35104, 0, "<SvrStreams><Audio>7000</Audio><Stream id=\"2\">7004</Stream></SvrStreams>"), true, 7000,
         0},
        {"stream 1 among others",
         Response(35104, 0,
                  "<SvrStreams><Audio>7000</Audio><Stream>1</Stream><Stream id=\"3\">9</Stream>"
                  "<Stream id=\"1\">7002</Stream><Stream id=\"1\"></Stream></SvrStreams>"),
         true, 7000, 7002},
        {"empty audio", Response(35104, 0, "<SvrStreams><Audio/><Stream id=\"1\">7002</Stream></SvrStreams>"), true, 0,
         7002},
        {"no audio", Response(35104, 0, "<SvrStreams><Stream id=\"1\">7002</Stream></SvrStreams>"), false, 0, 0},
        {"no streams", Response(35104, 0, "<Audio>7000</Audio>"), false, 0, 0},
        {"another code", Response(35103, 0, "<SvrStreams><Audio>7000</Audio></SvrStreams>"), false, 0, 0},
        {"a failing result", Response(35104, 4, "<SvrStreams><Audio>7000</Audio></SvrStreams>"), false, 0, 0},
        {"no body", Response(35104, 0, kNoBody), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded as in the live test, so a 0 shows the port was cleared.
        access.ServerPort()[0] = access.ServerPort()[1] = 1;
        EXPECT_EQ(manager->AnalysisVodServerDataPortResp(c.text.c_str()), c.result);
        EXPECT_EQ(access.ServerPort()[0], c.audioPort);
        EXPECT_EQ(access.ServerPort()[1], c.videoPort);
    }
}

TEST_F(CManagerParsersTest, OnDemandFileAnswerGivesTheRateAndTheLength) {
    const char* audio = "<AudioParam><Sample>44100</Sample></AudioParam>";
    const char* videos = "<VideosParam><Video/></VideosParam>";
    struct Case {
        const char* name;
        std::string text;
        bool result;
        int sampleRate, totalTime;
        const char* logLine;
    };
    // The sample rate is stored before the total time is judged, so answers failing on TotalTime
    // keep 44100; without VideosParam the answer fails though the 300 seconds are already stored,
    // and a missing Sample or another code leaves both at 0.
    const std::vector<Case> cases = {
        {"complete", Response(35103, 0, (std::string(audio) + "<TotalTime>300</TotalTime>" + videos).c_str()), true,
         44100, 300, nullptr},
        {"no sample", Response(35103, 0, (std::string("<AudioParam/><TotalTime>300</TotalTime>") + videos).c_str()),
         false, 0, 0, nullptr},
        {"no total time", Response(35103, 0, (std::string(audio) + videos).c_str()), false, 44100, 0,
         "Get Vod File Info, Has not FileTime Param"},
        {"empty total time", Response(35103, 0, (std::string(audio) + "<TotalTime/>" + videos).c_str()), false, 44100,
         0, "Get Vod File Info, FileTime is 0"},
        {"no video parameters", Response(35103, 0, (std::string(audio) + "<TotalTime>300</TotalTime>").c_str()),
         false, 44100, 300, "Get Vod File Info, FileTime is 0"},
        {"another code", Response(35104, 0, (std::string(audio) + "<TotalTime>300</TotalTime>" + videos).c_str()),
         false, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        access.AudioSampleRate() = 0;
        access.TotalTime() = 0;
        skipLog();
        EXPECT_EQ(manager->AnalysisVodFileInfoResp(c.text.c_str()), c.result);
        EXPECT_EQ(access.AudioSampleRate(), c.sampleRate);
        EXPECT_EQ(access.TotalTime(), c.totalTime);
        // A successful parse writes no line mentioning FileTime, while a failing case with a null
        // logLine is judged by its values alone.
        if (c.result) {
            EXPECT_FALSE(logged("FileTime"));
        } else if (c.logLine) {
            EXPECT_TRUE(logged(c.logLine)) << logText();
        }
    }
}

}  // namespace
