// The web-control requests against a real HTTP endpoint on loopback port 80.
#include "player/session/CManager.h"
#include "player/session/CWebClient.h"
#include "player/shell/CLog.h"
#include "tests/support/CManagerTestAccess.h"
#include "tests/support/LogReader.h"
#include "tests/support/Loopback.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// An endpoint answering every POST to /http/basic.action with a set answer, recording bodies.
class WebEndpoint {
public:
    explicit WebEndpoint(const std::string& address) : address_(address) {
        server_.Post("/http/basic.action", [this](const httplib::Request& request, httplib::Response& response) {
            {
                // The handler runs on the server thread while lastBody reads from the test thread,
                // so both take the lock around bodies_.
                std::lock_guard lock(mutex_);
                bodies_.push_back(request.body);
            }
            // The body is recorded before the delay, so a request counts as sent even when the
            // client gives up while the server waits.
            if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
            response.set_content(answer_, "text/xml");
        });
        EXPECT_TRUE(server_.bind_to_port(address_, 80));
        // The server listens on a thread of its own, and the constructor spins until it is
        // running, so a request sent right after construction is not refused.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~WebEndpoint() {
        // stop makes listen_after_bind return; without it the join would block forever.
        server_.stop();
        thread_.join();
    }
    void answer(std::string text, int delayMs = 0) {
        answer_ = std::move(text);
        delayMs_ = delayMs;
    }
    std::string lastBody() {
        std::lock_guard lock(mutex_);
        // Gives an empty string when no request has arrived yet.
        return bodies_.empty() ? "" : bodies_.back();
    }

private:
    std::string address_;
    httplib::Server server_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> bodies_;
    std::string answer_;
    int delayMs_ = 0;
};

class CManagerWebTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Level 1 makes the controller's level-1 lines reach the log that logContains reads.
        CLog::GetInstance()->SetLevel(1);
        address_ = testsupport::freshLoopbackAddress();
        CManagerTestAccess access(manager_);
        // Writes into the singleton's own fields, so every later request goes to this test's
        // address; "1024" is what appears as ConfID in the request body.
        std::strcpy(access.Addr(), address_.c_str());
        std::strcpy(access.ConfID(), "1024");
    }
    // The singleton is shared by all tests; SetUp rewrites its address each time.
    CManager* manager_ = CManager::GetInstance();
    std::string address_;
};

// For example, head("R", "0") gives
// "<R><MsgHead><MsgCode>30005</MsgCode><ReturnCode>0</ReturnCode></MsgHead></R>".
std::string head(const std::string& root, const std::string& returnCode, const std::string& body = "") {
    return "<" + root + "><MsgHead><MsgCode>30005</MsgCode><ReturnCode>" + returnCode + "</ReturnCode></MsgHead>" +
           body + "</" + root + ">";
}

TEST_F(CManagerWebTest, CameraCommandIsSentAsTemplatedAndJudgedByItsReturnCode) {
    WebEndpoint endpoint(address_);
    endpoint.answer(head("RspMsg", "0"));
    // The expected body shows how the arguments map: the first (2) becomes TiltType, the second
    // (7) StrmId and the third (5) Speed.
    EXPECT_EQ(manager_->FarCtrl(2, 7, 5), 1);
    EXPECT_EQ(endpoint.lastBody(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ReqMsg><MsgHead><MsgCode>30005</MsgCode><ModId>Player</ModId>"
              "<SessionId>0</SessionId></MsgHead><MsgBody><TiltCtrlReq><ConfID type=\"string\">1024</ConfID>"
              "<StrmId type=\"int\">7</StrmId><TiltType type=\"int\">2</TiltType><Speed type=\"int\">5</Speed>"
              "<CamAddr type=\"int\">0</CamAddr></TiltCtrlReq></MsgBody></ReqMsg>");

    // A different root name is still accepted, so only ReturnCode decides: 3 makes FarCtrl return
    // 0 and log both lines below.
    endpoint.answer(head("AnyRoot", "3"));
    EXPECT_EQ(manager_->FarCtrl(16, 7, 5), 0);
    EXPECT_TRUE(testsupport::logContains("CManager::AnalysisFarCtrl，ReturnCode Is Not 0"));
    EXPECT_TRUE(testsupport::logContains("Exit CManager::FarCtrl, Analysis FarCtrl Msg Error"));
}

TEST_F(CManagerWebTest, ResponseChecksFailOnEveryMissingPart) {
    struct Case {
        std::string answer;
        int mergeMode;
        bool farCtrl;
    };
    const std::string layout4 = "<MsgBody><GetMtInfoResp><Layout>4</Layout></GetMtInfoResp></MsgBody>";
    // GetMergeMode needs ReturnCode 0 and a non-empty Layout. FarCtrl needs only ReturnCode 0, so
    // a missing body still passes. An empty ReturnCode, a missing head, non-XML text and an empty
    // answer fail both.
    const Case cases[] = {
        {head("R", "0", layout4), 4, true},
        {head("R", "0", "<MsgBody><GetMtInfoResp/></MsgBody>"), -1, true},
        {head("R", "0", "<MsgBody><GetMtInfoResp><Layout/></GetMtInfoResp></MsgBody>"), -1, true},
        {head("R", "0"), -1, true},
        {head("R", "", layout4), -1, false},
        {"<R><MsgHead/></R>", -1, false},
        {"<R/>", -1, false},
        {"not xml", -1, false},
        {"", -1, false},
    };
    WebEndpoint endpoint(address_);
    for (const Case& c : cases) {
        endpoint.answer(c.answer);
        EXPECT_EQ(manager_->GetMergeMode(), c.mergeMode) << c.answer;
        EXPECT_EQ(manager_->FarCtrl(2, 1, 5), c.farCtrl ? 1 : 0) << c.answer;
        // DirectLayout is judged only by whether the transfer completed, so even "not xml" and ""
        // give 1.
        EXPECT_EQ(manager_->DirectLayout(3), 1) << c.answer;  // any completed answer
    }
    // The last body recorded is the final DirectLayout(3) request, because it is the last call in
    // the loop.
    EXPECT_NE(endpoint.lastBody().find("<Layout type=\"int\">3</Layout>"), std::string::npos);
}

// No answer at all and an empty one are told apart in the log: an empty text is parsed and
// has no root element.
TEST_F(CManagerWebTest, EmptyAnswerHasNoRootAndNoAnswerHasNoData) {
    const struct {
        const char* pData;
        const char* pFarCtrlLine;
        const char* pMergeModeLine;
    } cases[] = {
        {nullptr, "CManager::AnalysisFarCtrl，pData is NULL", "CManager::AnalysisMergeModeResponse，pData is NULL"},
        {"", "CManager::AnalysisFarCtrl，Root is NULL", "CManager::AnalysisMergeModeResponse，Root is NULL"},
    };
    for (const auto& c : cases) {
        const std::string name = c.pData ? "empty" : "null";
        // A mark is taken for each case, so lines logged by the other case cannot satisfy this
        // one.
        const testsupport::LogMark mark = testsupport::logMark();
        int nMode = -1;
        EXPECT_FALSE(manager_->AnalysisFarCtrl(c.pData)) << name;
        EXPECT_FALSE(manager_->AnalysisMergeModeResponse(c.pData, nMode)) << name;
        const std::string log = testsupport::logTextSince(mark);
        for (const char* pLine : {c.pFarCtrlLine, c.pMergeModeLine})
            EXPECT_NE(log.find(std::string(pLine) + "\r\n"), std::string::npos) << name << ": " << pLine;
        // Each phrase appears in the log exactly when this case's own line contains it, so a null
        // input never also logs "Root is NULL", and an empty input never also logs "pData is
        // NULL".
        for (const char* pOther : {"pData is NULL", "Root is NULL"})
            EXPECT_EQ(log.find(pOther) == std::string::npos, std::strstr(c.pFarCtrlLine, pOther) == nullptr)
                << name << ": " << pOther;
    }
}

TEST_F(CManagerWebTest, ALargeAnswerArrivesWhole) {
    WebEndpoint endpoint(address_);
    // The 3000 bytes of padding put Layout behind the first 3000 bytes. A response longer than
    // 3000 bytes, with 12 parsed from it, shows that the body was read whole.
    const std::string padding(3000, ' ');
    endpoint.answer(head("R", "0", "<MsgBody><GetMtInfoResp>" + padding + "<Layout>12</Layout></GetMtInfoResp></MsgBody>"));
    std::string response;
    EXPECT_EQ(CWebClient::Post(("http://" + address_ + "/http/basic.action").c_str(), "x", response), 1);
    EXPECT_GT(response.size(), 3000u);
    EXPECT_EQ(manager_->GetMergeMode(), 12);
}

TEST_F(CManagerWebTest, NoServerOrASlowOneFailsEachRequest) {
    // No endpoint exists yet, so each of the three calls fails: 0, -1 and 0 respectively.
    EXPECT_EQ(manager_->FarCtrl(2, 1, 5), 0);  // nothing listens: refused
    EXPECT_EQ(manager_->GetMergeMode(), -1);
    EXPECT_EQ(manager_->DirectLayout(1), 0);
    EXPECT_TRUE(testsupport::logContains("Exit CManager::DirectLayout, Connect Web Error"));

    WebEndpoint endpoint(address_);
    endpoint.answer(head("R", "0"), 1500);  // beyond the 1 s transfer limit
    // A transfer timeout logs the same "Connect Web Error" line as a refused connection.
    EXPECT_EQ(manager_->FarCtrl(2, 1, 5), 0);
    EXPECT_TRUE(testsupport::logContains("Exit CManager::FarCtrl, Connect Web Error"));
}

}  // namespace
