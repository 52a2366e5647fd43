// The web-control requests against the simulator's web endpoint when it is slow or answers
// failing return codes: each request fails cleanly, logs why, and gives up on a slow answer.
#include "tests/player/session/SessionFixture.h"

#include <cstring>

namespace sessiontest {
namespace {

struct WebFault {
    const char* pName;
    std::vector<std::string> flags;
    int nFarCtrl;      // FarCtrl's result
    int nMergeMode;    // GetMergeMode's result
    int nDirectLayout; // DirectLayout's result (1 for any completed answer)
    std::vector<const char*> logged;
};
void PrintTo(const WebFault& fault, std::ostream* os) { *os << fault.pName; }

class WebFaultTest : public SessionFixture, public ::testing::WithParamInterface<WebFault> {};

TEST_P(WebFaultTest, RequestsFailCleanlyAndGiveUpOnASlowAnswer) {
    const WebFault& fault = GetParam();
    testsupport::MediaServerConfig config;
    config.flags = fault.flags;
    testsupport::MediaServerProcess server(config);
    std::strcpy(access->Addr(), server.address().c_str());
    std::strcpy(access->ConfID(), "conf");

    // Each request ends with its result; a slow answer is given up on before it comes (the
    // transfer limit is shorter than the delay), never waited for.
    EXPECT_EQ(manager->FarCtrl(2, 1, 5), fault.nFarCtrl);
    EXPECT_EQ(manager->GetMergeMode(), fault.nMergeMode);
    EXPECT_EQ(manager->DirectLayout(4), fault.nDirectLayout);
    // Every request reached the server: the results come from its answers or its delay.
    EXPECT_TRUE(server.waitForRequest("web", {}, 10s, 3));
    EXPECT_EQ(server.requests("web").size(), 3u);
    for (const char* pText : fault.logged) EXPECT_TRUE(Logged(pText)) << pText;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WebFaultTest,
    ::testing::Values(WebFault{"Slow",
                               {"--web-delay", "1500"},
                               0,
                               -1,
                               0,
                               {"Exit CManager::FarCtrl, Connect Web Error", "CManager::GetMergeMode, Connnect Web Error",
                                "Exit CManager::DirectLayout, Connect Web Error"}},
                      WebFault{"CameraRefused",
                               {"--return-code", "30005=1"},
                               0,
                               1,
                               1,
                               {"CManager::AnalysisFarCtrl，ReturnCode Is Not 0",
                                "Exit CManager::FarCtrl, Analysis FarCtrl Msg Error"}},
                      WebFault{"MergeModeUnknownConference",
                               {"--return-code", "30006=3"},
                               1,
                               -1,
                               1,
                               {"CManager::GetMergeMode, Get Web Msg Error"}},
                      WebFault{"LayoutRefused", {"--return-code", "30007=1"}, 1, 1, 1, {}}),
    [](const ::testing::TestParamInfo<WebFault>& info) { return std::string(info.param.pName); });

}  // namespace
}  // namespace sessiontest
