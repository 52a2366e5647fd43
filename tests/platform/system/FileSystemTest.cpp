// Directory search, file times, the program folder and dynamic loading.
#include "platform/system/DirectorySearch.h"
#include "platform/system/DynamicLibrary.h"
#include "platform/system/FileTime.h"
#include "platform/system/ProgramFolder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

// Writing sub.log/inner makes sub.log a folder, which *.log still matches; sorting by name puts it
// third after a.log and b.log, while c.txt is left out.
TEST(DirectorySearchTest, MatchesWildcardsAndMarksFolders) {
    testsupport::TempDir dir;
    dir.write("a.log", "x");
    dir.write("b.log", "x");
    dir.write("c.txt", "x");
    dir.write("sub.log/inner", "x");
    auto entries = platform::findEntries(dir.path(), "*.log");
    std::sort(entries.begin(), entries.end(),
              [](const auto& l, const auto& r) { return l.name < r.name; });
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "a.log");
    EXPECT_FALSE(entries[0].isDirectory);
    EXPECT_TRUE(entries[2].isDirectory);
    // A folder that does not exist yields an empty list rather than an error.
    EXPECT_TRUE(platform::findEntries(dir.file("absent"), "*").empty());
}

TEST(FileTimeTest, KnowsExistingFilesOnly) {
    testsupport::TempDir dir;
    // Only a file that exists has a creation time; an absent path gives an empty optional.
    EXPECT_TRUE(platform::fileCreationTimeMs(dir.write("f", "x")).has_value());
    EXPECT_FALSE(platform::fileCreationTimeMs(dir.file("absent")).has_value());
}

TEST(ProgramFolderTest, IsTheFolderOfTheRunningExecutable) {
    const std::string path = platform::programPath();
    ASSERT_FALSE(path.empty());
    // The executable's path must start with the folder plus a slash, e.g. "/opt/app/bin/test"
    // under "/opt/app/bin".
    EXPECT_EQ(path.substr(0, platform::programFolder().size() + 1), platform::programFolder() + "/");
    EXPECT_TRUE(platform::isDirectory(platform::programFolder()));
}

TEST(DynamicLibraryTest, BindsExportsAndReportsAbsence) {
    platform::DynamicLibrary libc;
    ASSERT_TRUE(libc.open("libc.so.6"));
    int (*abs)(int) = nullptr;
    // bind looks up the export, stores it into the typed function pointer and reports success.
    ASSERT_TRUE(libc.bind("abs", abs));
    EXPECT_EQ(abs(-3), 3);
    EXPECT_EQ(libc.symbol("no_such_function_here"), nullptr);
    platform::DynamicLibrary missing;
    // A failed open leaves a non-empty error text to read.
    EXPECT_FALSE(missing.open("/nonexistent/libnothing.so"));
    EXPECT_FALSE(missing.error().empty());
}
