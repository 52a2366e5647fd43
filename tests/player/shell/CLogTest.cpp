// The log: entry format, levels, file sequence, midnight switch, retention and fallback.
#include "platform/system/Clock.h"
#include "platform/system/DirectorySearch.h"
#include "platform/system/FileTime.h"
#include "player/shell/CLog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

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

std::set<std::string> logsIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".log") names.insert(entry.path().filename().string());
    return names;
}

// What the log keeps: the files it knows, oldest first; once it knows `nLimit`, the oldest
// goes before another is taken in. A file of the same time as known ones comes after them.
class RetentionModel {
public:
    explicit RetentionModel(std::size_t nLimit) : m_nLimit(nLimit) {}
    void Register(const std::string& name, std::int64_t nTimeMs) {
        while (!m_Known.empty() && m_Known.size() >= m_nLimit) m_Known.erase(m_Known.begin());
        auto later = std::find_if(m_Known.begin(), m_Known.end(), [&](const auto& known) { return known.first > nTimeMs; });
        m_Known.insert(later, {nTimeMs, name});
    }
    // Registers the folder's logs in the order the file system lists them.
    void RegisterFolder(const std::string& folder) {
        for (const auto& entry : platform::findEntries(folder, "*.log"))
            Register(entry.name, platform::fileCreationTimeMs(folder + "/" + entry.name).value_or(0));
    }
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& known : m_Known) names.insert(known.second);
        return names;
    }

private:
    std::size_t m_nLimit;
    std::vector<std::pair<std::int64_t, std::string>> m_Known;
};

// The start registers the folder's files in the order the file system lists them, so which
// two of seventeen go depends on that order: the expectation follows the same listing.
TEST(CLogTest, KeepsFifteenFilesDeletingTheOldestAtStartAndAtANewFile) {
    TempDir dir;
    fs::create_directories(dir.file("log"));
    std::int64_t nLastTime = -1;
    for (int i = 0; i < 17; ++i) {
        const std::string name = "log/old_" + std::to_string(100 + i) + ".log";
        // Each file is made again until it was created after the one before it.
        for (;;) {
            dir.write(name, "x");
            const std::int64_t nTime = platform::fileCreationTimeMs(dir.file(name)).value_or(-1);
            if (nTime > nLastTime) {
                nLastTime = nTime;
                break;
            }
            fs::remove(dir.file(name));
        }
    }
    dir.write("log/notes.txt", "not a log");
    RetentionModel model(15);
    model.RegisterFolder(dir.file("log"));
    ManualClock clock;
    {
        CLog log(dir.path(), "test", 15, clock.function());
        const std::set<std::string> kept = logsIn(dir.file("log"));
        EXPECT_EQ(kept.size(), 15u);
        EXPECT_EQ(kept, model.Names());
        // Whatever the listing order, a file that went was the oldest of fifteen known, so one
        // of the three oldest: all the others stay.
        for (int i = 103; i < 117; ++i) EXPECT_TRUE(kept.count("old_" + std::to_string(i) + ".log")) << i;
        log.SetLevel(1);
        EXPECT_TRUE(log.Write("new file", 1));  // a new day file: the oldest known goes
        model.Register("test_20261212.log", platform::epochMilliseconds(clock.now));
        EXPECT_EQ(logsIn(dir.file("log")), model.Names());
        EXPECT_EQ(countLogs(dir.file("log")), 15u);
    }
    const std::set<std::string> before = logsIn(dir.file("log"));
    CLog again(dir.path(), "test", 15, clock.function());
    again.SetLevel(1);
    EXPECT_TRUE(again.Write("appended", 1));  // the file exists: nothing is deleted
    EXPECT_EQ(logsIn(dir.file("log")), before);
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
