// The log: entry format, levels, file sequence, midnight switch, retention and fallback.
#include "player/shell/CLog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;

// A clock the test sets by hand.
struct ManualClock {
    platform::LocalTime now{2026, 12, 12, 8, 9, 10, 7};
    CLog::LocalClock function() {
        return [this] { return now; };
    }
};

void makeFileOfSize(const std::string& path, std::uintmax_t size) {
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, size);
}

std::size_t countLogs(const std::string& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) count += entry.path().extension() == ".log";
    return count;
}

TEST(CLogTest, WritesHeaderTextAndTwoLineEndsByteForByte) {
    TempDir dir;
    ManualClock clock;
    CLog log(dir.path(), "test", 15, clock.function());
    log.SetLevel(1);
    EXPECT_TRUE(log.Write("hello 你好", 1));
    clock.now.millisecond = 123;
    EXPECT_TRUE(CLog::Print(&log, 1, "%s,%d", "Connect", 4));
    EXPECT_EQ(readFile(dir.file("log/test_20261212.log")),
              "[ 2026-12-12 08:09:10 007 ]  hello 你好\r\n\r\n"
              "[ 2026-12-12 08:09:10 123 ]  Connect,4\r\n\r\n");
}

TEST(CLogTest, FiltersByLevelAndDropsEmptyText) {
    struct Case {
        int configured;
        bool levelOneWritten, levelTwoWritten;
    };
    for (const Case& c : {Case{0, true, true}, Case{1, true, true}, Case{2, false, true}, Case{3, false, false}}) {
        TempDir dir;
        ManualClock clock;
        CLog log(dir.path(), "test", 15, clock.function());
        log.SetLevel(c.configured);
        EXPECT_EQ(log.Write("one", 1), c.levelOneWritten) << c.configured;
        EXPECT_EQ(log.Write("two", 2), c.levelTwoWritten) << c.configured;
        EXPECT_FALSE(log.Write("", 2));
        const std::string content = readFile(dir.file("log/test_20261212.log"));
        EXPECT_EQ(content.find("one") != std::string::npos, c.levelOneWritten);
        EXPECT_EQ(content.find("two") != std::string::npos, c.levelTwoWritten);
    }
}

TEST(CLogTest, FullFilesMoveOnToTheNextIndexAndMidnightStartsANewDay) {
    TempDir dir;
    fs::create_directories(dir.file("log"));
    makeFileOfSize(dir.file("log/test_20261212.log"), 5u << 20);
    makeFileOfSize(dir.file("log/test_20261212_1.log"), 5u << 20);
    makeFileOfSize(dir.file("log/test_20261212_2.log"), (5u << 20) - 10);  // not yet full
    ManualClock clock;
    CLog log(dir.path(), "test", 15, clock.function());
    log.SetLevel(1);

    EXPECT_TRUE(log.Write("first", 1));  // appends to _2, which becomes full with it
    EXPECT_EQ(log.GetCurrentPath(), dir.file("log/test_20261212_2.log"));
    EXPECT_TRUE(log.Write("second", 1));
    EXPECT_EQ(log.GetCurrentPath(), dir.file("log/test_20261212_3.log"));
    EXPECT_NE(readFile(dir.file("log/test_20261212_3.log")).find("second"), std::string::npos);

    clock.now = {2026, 12, 13, 0, 0, 0, 1};
    EXPECT_TRUE(log.Write("after midnight", 1));
    EXPECT_EQ(log.GetCurrentPath(), dir.file("log/test_20261213.log"));
}

TEST(CLogTest, KeepsFifteenFilesDeletingTheOldestAtStartAndAtANewFile) {
    TempDir dir;
    fs::create_directories(dir.file("log"));
    for (int i = 0; i < 17; ++i) {
        dir.write("log/old_" + std::to_string(100 + i) + ".log", "x");
        std::this_thread::sleep_for(std::chrono::milliseconds(3));  // distinct creation times
    }
    dir.write("log/notes.txt", "not a log");
    ManualClock clock;
    {
        CLog log(dir.path(), "test", 15, clock.function());
        EXPECT_EQ(countLogs(dir.file("log")), 15u);
        EXPECT_FALSE(fs::exists(dir.file("log/old_100.log")));
        EXPECT_FALSE(fs::exists(dir.file("log/old_101.log")));
        log.SetLevel(1);
        EXPECT_TRUE(log.Write("new file", 1));  // a new day file: the oldest known goes
        EXPECT_EQ(countLogs(dir.file("log")), 15u);
        EXPECT_FALSE(fs::exists(dir.file("log/old_102.log")));
    }
    CLog again(dir.path(), "test", 15, clock.function());
    again.SetLevel(1);
    EXPECT_TRUE(again.Write("appended", 1));  // the file exists: nothing is deleted
    EXPECT_EQ(countLogs(dir.file("log")), 15u);
    EXPECT_TRUE(fs::exists(dir.file("log/old_103.log")));
    EXPECT_TRUE(fs::exists(dir.file("notes.txt")) || fs::exists(dir.file("log/notes.txt")));
}

TEST(CLogTest, CutsAnOverlongTextAtTheBufferWithoutSplittingACharacter) {
    TempDir dir;
    ManualClock clock;
    CLog log(dir.path(), "test", 15, clock.function());
    log.SetLevel(1);
    const std::string text = std::string(10237, 'x') + "好好";  // the first 好 would be cut
    EXPECT_TRUE(CLog::Print(&log, 1, "%s", text.c_str()));
    const std::string content = readFile(dir.file("log/test_20261212.log"));
    EXPECT_NE(content.find(std::string(10237, 'x') + "\r\n\r\n"), std::string::npos);
}

TEST(CLogTest, FallsBackToTheStateFolderOrDropsEntriesWithoutFailingElsewhere) {
    TempDir dir;
    dir.write("blocker", "a file where the log folder's parent should be");
    const std::string unusable = dir.file("blocker/inside");
    ManualClock clock;

    setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    {
        CLog log(unusable, "test", 15, clock.function());
        log.SetLevel(1);
        EXPECT_EQ(log.GetFolder(), dir.file("state/corvisto/log/"));
        EXPECT_TRUE(log.Write("kept", 1));
    }
    setenv("XDG_STATE_HOME", dir.file("blocker/state").c_str(), 1);
    {
        CLog log(unusable, "test", 15, clock.function());
        log.SetLevel(1);
        EXPECT_EQ(log.GetFolder(), "");
        EXPECT_FALSE(log.Write("dropped", 1));
    }
    unsetenv("XDG_STATE_HOME");
}

}  // namespace
