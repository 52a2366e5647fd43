// Local courses that are damaged on disk: a missing clip and descriptions that are no XML, cut
// short or hold senseless values. The start says what it could do, the log says why, and the
// session stops cleanly either way.
#include "tests/player/session/SessionFixture.h"
#include "tests/support/CourseFolder.h"
#include "tests/support/WaitUntil.h"

#include <filesystem>
#include <fstream>

namespace sessiontest {
namespace {

using testsupport::waitUntil;

struct CourseFault {
    const char* pName;
    const char* pDescription;  // replaces the course description (nullptr: keep it)
    const char* pRemovedClip;  // a clip taken away below resource/files (nullptr: none)
    bool bStarts;              // the start succeeds and WM_PLAYER_PLAY_STARTED is posted
    const char* pLogged;
};
void PrintTo(const CourseFault& fault, std::ostream* os) { *os << fault.pName; }

// How often `text` occurs in `log`.
std::size_t Count(const std::string& log, const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
    return n;
}

class CourseFaultTest : public SessionFixture, public ::testing::WithParamInterface<CourseFault> {};

TEST_P(CourseFaultTest, LocalStartReportsTheDamageAndStopsCleanly) {
    const CourseFault& fault = GetParam();
    testsupport::TempDir course;
    const std::string clip = testsupport::makeClip(LiveClipSpec());
    testsupport::makeCourse(course.path(), {{clip, 2}, {clip, 2}});
    if (fault.pDescription) std::ofstream(course.file("resource/FileDescInfo.xml")) << fault.pDescription;
    if (fault.pRemovedClip) {
        ASSERT_TRUE(std::filesystem::remove(course.path() + "/resource/files/" + fault.pRemovedClip));
    }

    EXPECT_EQ(manager->StartPlay(4, nullptr, nullptr, course.path().c_str(), 1, 0), fault.bStarts);
    if (fault.bStarts) EXPECT_TRUE(WaitForMessage(WM_PLAYER_PLAY_STARTED, 5s));
    else EXPECT_TRUE(Messages(WM_PLAYER_PLAY_STARTED).empty());
    EXPECT_TRUE(waitUntil([&] { return Logged(fault.pLogged); }, 10s)) << fault.pLogged;

    const testsupport::LogMark beforeStop = testsupport::logMark();
    EXPECT_TRUE(manager->Stop());
    EXPECT_EQ(access->Player(), nullptr);
    // The stop joined the course's threads and the release ran to its end once, with no
    // thread outliving its wait.
    const std::string stop = testsupport::logTextSince(beforeStop);
    EXPECT_EQ(Count(stop, "Exit Func CManager::Release"), 1u) << stop;
    EXPECT_EQ(stop.find("Still Runs"), std::string::npos) << stop;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CourseFaultTest,
    ::testing::Values(
        CourseFault{"NotXml", "this is no description", nullptr, false, "CManager::GetCourseInfo, Load File"},
        CourseFault{"CutShort", "<?xml version=\"1.0\"?>\n<course totalduration=\"4\" num", nullptr, false,
                    "CManager::GetCourseInfo, Load File"},
        CourseFault{"NoTotalDuration", "<course number=\"1\"><Files id=\"1\"><File duration=\"2\"/></Files></course>",
                    nullptr, false, "CManager::GetCourseInfo, totalduration Error"},
        CourseFault{"NoClipsListed", "<course totalduration=\"4\" number=\"1\"/>", nullptr, true,
                    "Exit CManager::StartLocalPlay"},
        CourseFault{"SenselessNumbers",
                    "<course totalduration=\"-7\" number=\"2147483647\"><Files id=\"1\"><File duration=\"-2\"/>"
                    "<File duration=\"99999999999\"/></Files></course>",
                    nullptr, true, "Exit CManager::StartLocalPlay"},
        CourseFault{"MissingFirstClip", nullptr, "1_1.mp4", false, "CMp4Reader::Open, Open "},
        CourseFault{"MissingSecondClip", nullptr, "1_2.mp4", true, "CMp4Reader::StartNewClip, OpenFile Err"}),
    [](const ::testing::TestParamInfo<CourseFault>& info) { return std::string(info.param.pName); });

}  // namespace
}  // namespace sessiontest
