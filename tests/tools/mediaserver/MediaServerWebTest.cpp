// The web endpoint: camera commands, the merge-mode question and layout directions, each
// recorded in the request log.
#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/support/MediaServerProcess.h"
#include "tests/tools/mediaserver/ControlClient.h"

using namespace mediaservertest;
using testsupport::MediaServerConfig;
using testsupport::MediaServerProcess;

namespace {

// Every request starts with this XML declaration and opening tags; each builder below adds the
// MsgCode and the rest of the message.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode>";

// Code 30005 with fixed values (StrmId 1, TiltType 3, Speed 5, CamAddr 0), which the test later
// reads back from the request log.
std::string camera(const std::string& confId) {
    return kHead + "30005</MsgCode><ModId>Player</ModId><SessionId>0</SessionId></MsgHead><MsgBody><TiltCtrlReq><ConfID "
                   "type=\"string\">" + confId + "</ConfID><StrmId type=\"int\">1</StrmId><TiltType type=\"int\">3</TiltType>"
                   "<Speed type=\"int\">5</Speed><CamAddr type=\"int\">0</CamAddr></TiltCtrlReq></MsgBody></ReqMsg>";
}

// Code 30006 asks for the merge mode; the answer carries it in GetMtInfoResp/Layout.
std::string mergeMode(const std::string& confId) {
    return kHead + "30006</MsgCode><ModId>Player</ModId><SessionId>0</SessionId></MsgHead><MsgBody><GetMtInfoReq><ConfID "
                   "type=\"string\">" + confId + "</ConfID></GetMtInfoReq></MsgBody></ReqMsg>";
}

// Code 30007 sets the layout to `number`, e.g. layout("1024", 12) sends <Layout
// type="int">12</Layout>.
std::string layout(const std::string& confId, int number) {
    return kHead + "30007</MsgCode><ModId>Player</ModId><SessionId>0</SessionId></MsgHead><MsgBody><DirectCtrlReq><ConfID "
                   "type=\"string\">" + confId + "</ConfID><Layout type=\"int\">" + std::to_string(number) +
           "</Layout></DirectCtrlReq></MsgBody></ReqMsg>";
}

// Opens a new client on port 80 of the server's address for each call. With no response it records
// a non-fatal failure and returns a default Answer so later checks still run; otherwise it expects
// status 200 and parses the body.
Answer post(const MediaServerProcess& server, const std::string& body) {
    httplib::Client web(server.address(), 80);
    const auto response = web.Post("/http/basic.action", body, "application/x-www-form-urlencoded");
    if (!response) {
        ADD_FAILURE() << "no web answer";
        return {};
    }
    EXPECT_EQ(response->status, 200);
    return parseAnswer(response->body);
}

}  // namespace

TEST(MediaServerWebTest, AnswersCameraMergeModeAndLayout) {
    MediaServerConfig config;
    // Starts with merge mode 4 and 1024 as the only known conference, so conference 999 below is
    // unknown.
    config.flags = {"--merge-mode", "4", "--conf-id", "1024"};
    MediaServerProcess server(config);

    const Answer cameraAnswer = post(server, camera("1024"));
    EXPECT_EQ(cameraAnswer.code, 30005);
    EXPECT_EQ(cameraAnswer.returnCode, 0);
    const auto logged = server.waitForRequest("web", {{"code", "30005"}});
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->field("conf"), "1024");
    EXPECT_EQ(logged->field("strmid"), "1");
    EXPECT_EQ(logged->field("tilttype"), "3");
    EXPECT_EQ(logged->field("speed"), "5");
    EXPECT_EQ(logged->field("camaddr"), "0");

    // Reads the merge mode before and after setting layout 12: first 4 from the flag, then 12.
    EXPECT_EQ(post(server, mergeMode("1024")).bodyText("GetMtInfoResp/Layout"), "4");
    EXPECT_EQ(post(server, layout("1024", 12)).returnCode, 0);
    EXPECT_EQ(post(server, mergeMode("1024")).bodyText("GetMtInfoResp/Layout"), "12") << "the layout sets the merge mode";
    EXPECT_TRUE(server.waitForRequest("web", {{"code", "30007"}, {"layout", "12"}}));

    // The test expects return code 3 for a conference outside --conf-id and 5 for a body that is
    // not XML.
    EXPECT_EQ(post(server, camera("999")).returnCode, 3) << "unknown conference";
    EXPECT_EQ(post(server, "not xml").returnCode, 5);
    EXPECT_EQ(server.stop(), 0) << server.errorOutput();
}
