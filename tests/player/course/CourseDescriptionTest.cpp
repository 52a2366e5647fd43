// The course description lookups: the clip of a course time, clip start times, clip file
// names and the controller's course summary, with their failures and log lines.
#include "player/course/CMp4Reader.h"
#include "player/session/CManager.h"
#include "player/shell/CLog.h"
#include "tests/support/LogReader.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using testsupport::TempDir;

// The text the process log gained since the watcher was made.
class LogWatcher {
public:
    // The level is set before the mark is taken, so NewText returns only text written after this
    // constructor, at level 1.
    LogWatcher() {
        CLog::GetInstance()->SetLevel(1);
        m_Start = testsupport::logMark();
    }
    std::string NewText() const { return testsupport::logTextSince(m_Start); }

private:
    testsupport::LogMark m_Start;
};

// Three clips of 60, 60 and 30 seconds in group id 1, which total 150 and start at 0, 60 and 120.
// The lookups below pass stream argument 0 and read this group.
const char* const kThreeClips =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<course totalduration=\"150\" number=\"1\">\n"
    "  <Files id=\"1\">\n"
    "    <File duration=\"60\"/>\n    <File duration=\"60\"/>\n    <File duration=\"30\"/>\n"
    "  </Files>\n"
    "</course>\n";

// Writes the description at resource/FileDescInfo.xml inside the folder and returns the folder,
// the form SetMp4Info takes as its first argument.
std::string WriteCourse(const TempDir& dir, const std::string& xml) {
    dir.write("resource/FileDescInfo.xml", xml);
    return dir.path();
}

TEST(CourseDescriptionTest, FindsTheClipOfACourseTime) {
    struct Case {
        int time, clip, offset, clipStart;
    };
    TempDir dir;
    CMp4Reader reader;
    reader.SetMp4Info(WriteCourse(dir, kThreeClips).c_str(), 0, 3);
    // Each case gives a course time and the clip, offset and clip start expected for it. For 149,
    // the 60 and 60 seconds of clips 0 and 1 are passed, which leaves clip 2 at offset 29 with
    // start 120. Time 150 equals the total and, like -1, falls outside every clip.
    for (const Case& c : {Case{0, 0, 0, 0}, Case{59, 0, 59, 0}, Case{60, 1, 0, 60}, Case{149, 2, 29, 120},
                          Case{150, -1, -1, -1}, Case{-1, -1, -1, -1}}) {
        SCOPED_TRACE("time " + std::to_string(c.time));
        int nOffset = -1;
        EXPECT_EQ(reader.GetClipByTime(c.time, nOffset), c.clip);
        // Offset and clip start are compared only when a clip was found. After -1 their values are
        // not part of what this test checks.
        if (c.clip >= 0) {
            EXPECT_EQ(nOffset, c.offset);
            EXPECT_EQ(reader.GetClipStart(), c.clipStart);
        }
    }
}

TEST(CourseDescriptionTest, GivesClipStartTimes) {
    TempDir dir;
    CMp4Reader reader;
    reader.SetMp4Info(WriteCourse(dir, kThreeClips).c_str(), 0, 3);
    // Start times are running sums of the durations. Clip 3, one past the last clip, gives the
    // course end 150, and clip 4 still gives 150 rather than growing.
    const int expected[] = {0, 60, 120, 150, 150};
    for (int nClip = 0; nClip < 5; ++nClip) EXPECT_EQ(reader.GetClipStartTime(nClip), expected[nClip]) << nClip;
}

// Every case reads with stream 0 and third argument 2. Both lookups must give -1 and leave the
// Enter and Exit lines, and a case with a log line must also leave that line. A Files group
// without an id ahead of group 1 still fails, and so does a description whose only group has id 2.
TEST(CourseDescriptionTest, LookupFailuresGiveMinusOneWithTheirLogLine) {
    struct Case {
        const char* name;
        const char* xml;  // nullptr: no description file
        const char* logLine;
    };
    const Case cases[] = {
        {"missing file", nullptr, "CMp4Reader::GetClipByTime, Load File Err"},
        {"no root", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n", "CMp4Reader::GetClipByTime, Not Root Node"},
        {"group without id first",
         "<c totalduration=\"10\"><Files><File duration=\"5\"/></Files>"
         "<Files id=\"1\"><File duration=\"5\"/><File duration=\"5\"/></Files></c>",
         nullptr},
        {"no group of the stream", "<c totalduration=\"10\"><Files id=\"2\"><File duration=\"10\"/></Files></c>",
         nullptr},
        {"no Files at all", "<c totalduration=\"10\"/>", nullptr},
        {"clip without duration",
         "<c totalduration=\"10\"><Files id=\"1\"><File length=\"5\"/><File duration=\"5\"/></Files></c>",
         "CMp4Reader::GetClipByTime, Not duration Node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // A null xml writes no file, so the lookup finds no description in the new folder.
        if (c.xml) WriteCourse(dir, c.xml);
        CMp4Reader reader;
        reader.SetMp4Info(dir.path().c_str(), 0, 2);
        LogWatcher log;
        int nOffset = 0;
        EXPECT_EQ(reader.GetClipByTime(1, nOffset), -1);
        EXPECT_EQ(reader.GetClipStartTime(1), -1);
        const std::string text = log.NewText();
        EXPECT_NE(text.find("Enter CMp4Reader::GetClipByTime"), std::string::npos);
        EXPECT_NE(text.find("Exit CMp4Reader::GetClipByTime"), std::string::npos);
        if (c.logLine) {
            EXPECT_NE(text.find(c.logLine), std::string::npos) << text;
        }
    }
}

// The empty group makes time 5 fail. After the file is rewritten with three clips, the same reader
// finds time 65 in clip 1 at offset 65 - 60 = 5, so nothing from the first read is kept.
TEST(CourseDescriptionTest, ReadsTheDescriptionAnewAtEveryLookup) {
    TempDir dir;
    CMp4Reader reader;
    reader.SetMp4Info(WriteCourse(dir, "<c totalduration=\"10\"><Files id=\"1\"/></c>").c_str(), 0, 1);
    int nOffset = 0;
    EXPECT_EQ(reader.GetClipByTime(5, nOffset), -1);
    WriteCourse(dir, kThreeClips);
    EXPECT_EQ(reader.GetClipByTime(65, nOffset), 1);
    EXPECT_EQ(nOffset, 5);
}

TEST(CourseDescriptionTest, NamesClipFilesAndRefusesPathsBeyondTheBuffer) {
    CMp4Reader reader;
    char szPath[512];
    // GenFileName refuses a null buffer even before any folder is set. With folder /courses/math
    // and arguments 1 and 3, it builds the name under resource/files shown below.
    EXPECT_FALSE(reader.GenFileName(nullptr));
    ASSERT_TRUE(reader.SetMp4Info("/courses/math", 1, 3));
    ASSERT_TRUE(reader.GenFileName(szPath));
    EXPECT_STREQ(szPath, "/courses/math/resource/files/2_1.mp4");

    LogWatcher log;
    // SetMp4Info accepts a 490-character folder, but adding the resource suffixes no longer fits,
    // so GenFileName and GetClipByTime both fail. SetMp4Info itself refuses 600 characters. Each
    // failure must leave its own log line.
    const std::string nearlyFull(490, 'a');
    ASSERT_TRUE(reader.SetMp4Info(nearlyFull.c_str(), 0, 3));
    EXPECT_FALSE(reader.GenFileName(szPath));
    int nOffset = 0;
    EXPECT_EQ(reader.GetClipByTime(0, nOffset), -1);
    EXPECT_FALSE(reader.SetMp4Info(std::string(600, 'b').c_str(), 0, 3));
    const std::string text = log.NewText();
    EXPECT_NE(text.find("CMp4Reader::GenFileName, Path Too Long"), std::string::npos);
    EXPECT_NE(text.find("CMp4Reader::GetClipByTime, Path Too Long"), std::string::npos);
    EXPECT_NE(text.find("CMp4Reader::SetMp4Info, FileName Too Long"), std::string::npos);
}

}  // namespace

// Reaches the controller's course fields.
class CManagerCourseTest : public ::testing::Test {
protected:
    // All accessors reach the one CManager from GetInstance, so field values carry over between
    // cases and tests unless reset.
    static CManager& Manager() { return *CManager::GetInstance(); }
    // snprintf bounds the copy to the size of m_szFileName and terminates it, cutting a longer
    // folder short.
    static void SetFolder(const std::string& szFolder) {
        std::snprintf(Manager().m_szFileName, sizeof(Manager().m_szFileName), "%s", szFolder.c_str());
    }
    static int& StreamCount() { return Manager().m_nCourseStreamCount; }
    static int& FileCount() { return Manager().m_nCourseFileCount; }
    static StreamRecord& Record() { return Manager().m_StreamInfo; }
};

// With groups of 3 and 5 clips, the file count ends at 5 and the record gets index and stream id
// 0. Without a number attribute, the stream count keeps its 7. Without Files, the file count stays
// 0 and the record fields are expected at -1. Texts 0x10 and one are expected to read as 0. Every
// failing case expects nTotal still -1 and the counts unchanged.
TEST_F(CManagerCourseTest, ReadsTheCourseSummary) {
    struct Case {
        const char* name;
        const char* xml;  // nullptr: no description file
        bool result;
        int total, streamCount, fileCount, recordIndex;
        const char* logLine;
    };
    // Every case starts from a stream count of 7, a file count of 0 and an empty record.
    const Case cases[] = {
        {"3 and 5 clips", "<c totalduration=\"150\" number=\"2\"><Files id=\"1\"><File/><File/><File/></Files>"
                          "<Files id=\"2\"><File/><File/><File/><File/><File/></Files></c>",
         true, 150, 2, 5, 0, nullptr},
        {"no number keeps the count", "<c totalduration=\"30\"><Files id=\"1\"><File duration=\"30\"/></Files></c>",
         true, 30, 7, 1, 0, nullptr},
        {"no Files", "<c totalduration=\"30\" number=\"1\"/>", true, 30, 1, 0, -1, nullptr},
        {"not numbers read as 0", "<c totalduration=\"0x10\" number=\"one\"/>", true, 0, 0, 0, -1, nullptr},
        {"no totalduration", "<c number=\"1\"><Files id=\"1\"><File/></Files></c>", false, -1, 7, 0, -1,
         "CManager::GetCourseInfo, totalduration Error"},
        {"no root", "<?xml version=\"1.0\"?>", false, -1, 7, 0, -1, "CManager::GetCourseInfo, No Root EleMent"},
        {"missing file", nullptr, false, -1, 7, 0, -1, "/resource/FileDescInfo.xml Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.xml) dir.write("resource/FileDescInfo.xml", c.xml);
        SetFolder(dir.path());
        // These resets are needed because the singleton keeps the previous case's values. A
        // description only changes the 7 through its number attribute.
        StreamCount() = 7;
        FileCount() = 0;
        Record() = StreamRecord{};
        LogWatcher log;
        // -1 marks a total GetCourseInfo never wrote, which every failing case expects to find
        // afterwards.
        int nTotal = -1;
        EXPECT_EQ(Manager().GetCourseInfo(nTotal), c.result);
        EXPECT_EQ(nTotal, c.total);
        EXPECT_EQ(StreamCount(), c.streamCount);
        EXPECT_EQ(FileCount(), c.fileCount);
        EXPECT_EQ(Record().nIndex, c.recordIndex);
        EXPECT_EQ(Record().nStrmId, c.recordIndex);
        const std::string text = log.NewText();
        EXPECT_NE(text.find("Enter CManager::GetCourseInfo"), std::string::npos);
        EXPECT_NE(text.find("Exit CManager::GetCourseInfo"), std::string::npos);
        if (c.logLine) {
            EXPECT_NE(text.find(c.logLine), std::string::npos) << text;
        }
    }
}

TEST_F(CManagerCourseTest, RefusesAFolderWhosePathDoesNotFit) {
    // 500 characters of folder leave no room for the description's relative path, so GetCourseInfo
    // fails and logs Path Too Long.
    SetFolder(std::string(500, 'c'));
    LogWatcher log;
    int nTotal = -1;
    EXPECT_FALSE(Manager().GetCourseInfo(nTotal));
    EXPECT_NE(log.NewText().find("CManager::GetCourseInfo, Path Too Long"), std::string::npos);
}
