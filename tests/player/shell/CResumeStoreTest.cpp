// The resume positions of local courses: round trip, the rules near a course's start and end,
// the cap on courses, damaged files, and a write that fails leaving the old file whole.
#include "player/shell/CResumeStore.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;

// The names in a folder.
std::string Names(const std::string& folder) {
    std::string names;
    for (const auto& entry : fs::directory_iterator(folder)) names += entry.path().filename().string() + " ";
    return names;
}

TEST(CResumeStoreTest, KeepsAPlaceUnlessNearTheStartOrTheEnd) {
    const struct {
        int nPos, nDuration, nKept;
    } cases[] = {{20, 40, 20}, {10, 40, 10}, {9, 40, 0}, {0, 40, 0}, {30, 40, 30}, {31, 40, 0}, {40, 40, 0}};
    TempDir dir;
    const std::string course = dir.file("course");
    fs::create_directories(course);
    for (const auto& c : cases) {
        CResumeStore store(dir.file("state/positions"));
        ASSERT_TRUE(store.SavePosition(course, 25, 40));
        ASSERT_EQ(store.GetPosition(course), 25);
        EXPECT_TRUE(store.SavePosition(course, c.nPos, c.nDuration)) << c.nPos;
        // Another store on the same file, by another spelling of the folder.
        EXPECT_EQ(CResumeStore(dir.file("state/positions")).GetPosition(dir.file("./x/../course/")), c.nKept) << c.nPos;
    }
    // A course that got shorter since: a kept place now near its end starts it over.
    EXPECT_EQ(CResumeStore::ResumeAt(25, 40), 25);
    EXPECT_EQ(CResumeStore::ResumeAt(25, 34), 0);
    EXPECT_EQ(CResumeStore::ResumeAt(25, 35), 25);
    EXPECT_EQ(CResumeStore::ResumeAt(5, 40), 0);
}

TEST(CResumeStoreTest, TheFileLivesInTheStateFolder) {
    TempDir dir;
    setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    EXPECT_EQ(CResumeStore().GetFile(), dir.file("state/corvisto/positions"));
    unsetenv("XDG_STATE_HOME");
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", dir.path().c_str(), 1);
    EXPECT_EQ(CResumeStore().GetFile(), dir.file(".local/state/corvisto/positions"));
    setenv("HOME", home.c_str(), 1);
}

TEST(CResumeStoreTest, KeepsTheMostRecentlySavedCourses) {
    TempDir dir;
    CResumeStore store(dir.file("positions"));
    const int nCount = CResumeStore::MAX_COURSES + 5;
    for (int i = 0; i < nCount; ++i) ASSERT_TRUE(store.SavePosition(dir.file("c" + std::to_string(i)), 100 + i, 1000));
    // The first course saved again moves to the front: the next oldest go instead.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(store.GetPosition(dir.file("c" + std::to_string(i))), 0) << i;
    ASSERT_TRUE(store.SavePosition(dir.file("c5"), 50, 1000));
    ASSERT_TRUE(store.SavePosition(dir.file("new"), 60, 1000));
    EXPECT_EQ(store.GetPosition(dir.file("c5")), 50);
    EXPECT_EQ(store.GetPosition(dir.file("c6")), 0);
    EXPECT_EQ(store.GetPosition(dir.file("c7")), 107);
    EXPECT_EQ(store.GetPosition(dir.file("new")), 60);
    const std::string content = readFile(dir.file("positions"));
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), CResumeStore::MAX_COURSES);
}

TEST(CResumeStoreTest, ADamagedOrOversizedFileIsReadWithoutHarm) {
    const std::string good = "/courses/good";
    const struct {
        const char* pName;
        std::string content;
        int nGood;  // the place of the good course read from it
    } cases[] = {
        {"Valid", "42\t" + good + "\n", 42},
        {"BadLinesAround",
         "x\t/a\n-5\t/b\n99999999\t/c\n12\n\t/d\n7\t/e\x01" "f\n" + std::string("\0\0\n", 3) + "42\t" + good + "\nzz", 42},
        {"LastLineCut", "42\t" + good, 0},
        {"Binary", std::string("\xff\xfe\0\x01\n", 5) + "42\t" + good + "\n", 42},
        {"OverlongPath", "5\t/" + std::string(5000, 'p') + "\n42\t" + good + "\n", 42},
        {"BeyondTheBound", std::string(CResumeStore::MAX_FILE_BYTES, 'x') + "\n42\t" + good + "\n", 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string file = dir.write("positions", c.content);
        CResumeStore store(file);
        EXPECT_EQ(store.GetPosition(good), c.nGood) << c.pName;
        // Saving writes back only the lines that were valid.
        ASSERT_TRUE(store.SavePosition("/courses/other", 20, 40)) << c.pName;
        const std::string expected = "20\t/courses/other\n" + (c.nGood ? "42\t" + good + "\n" : std::string());
        EXPECT_EQ(readFile(file), expected) << c.pName;
    }
}

TEST(CResumeStoreTest, AFailedWriteLeavesTheOldFileWholeAndNoPartialFile) {
    TempDir dir;
    const std::string file = dir.file("state/positions");
    CResumeStore store(file);
    ASSERT_TRUE(store.SavePosition("/courses/a", 20, 40));
    const std::string before = readFile(file);

    // A file size limit stops the write half-way (as a full disk would).
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = before.size() + 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool bWritten = store.SavePosition("/courses/" + std::string(100, 'b'), 20, 40);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_FALSE(bWritten);
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(Names(dir.file("state")), "positions ");

    // The rename fails (a folder holds the file's name): nothing is left beside it.
    fs::remove(file);
    fs::create_directories(file + "/inside");
    EXPECT_FALSE(store.SavePosition("/courses/a", 30, 40));
    EXPECT_EQ(Names(dir.file("state")), "positions ");
    EXPECT_EQ(store.GetPosition("/courses/a"), 0);

    // The state folder cannot be made (a file lies where it would be).
    dir.write("blocker", "");
    EXPECT_FALSE(CResumeStore(dir.file("blocker/state/positions")).SavePosition("/courses/a", 20, 40));
}

}  // namespace
