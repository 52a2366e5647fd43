// The demo course maker: a folder the course reader plays, clips told apart by colour.
#include "player/course/CMp4Reader.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using testsupport::readFile;
using testsupport::TempDir;

std::string Tool() {
    // The tool is looked up in CORVISTO_TOOLS_DIR, or else in the current directory.
    const char* pTools = std::getenv("CORVISTO_TOOLS_DIR");
    return std::string(pTools ? pTools : ".") + "/corvisto-democourse";
}

// The RGB colour of one pixel of a clip's first picture.
std::string PixelOf(const std::string& clip) {
    // Converts the first picture to rgb24, crops the single pixel at (8, 8) and writes its three
    // raw bytes to stdout, so the pipe yields R, G and B in that order.
    const std::string command = "ffmpeg -nostdin -loglevel error -i '" + clip +
                                "' -frames:v 1 -vf format=rgb24,crop=1:1:8:8 -f rawvideo -pix_fmt rgb24 -";
    FILE* pPipe = popen(command.c_str(), "r");
    if (!pPipe) return {};
    char rgb[3] = {};
    const std::size_t n = std::fread(rgb, 1, 3, pPipe);
    pclose(pPipe);
    // Fewer than three bytes come back when ffmpeg fails; the test's size assertions catch that.
    return std::string(rgb, n);
}

TEST(DemoCourseTest, MakesACourseTheReaderPlays) {
    TempDir dir;
    const std::string folder = dir.file("course");
    // The tool's standard output is discarded; only its exit status is checked.
    ASSERT_EQ(std::system(("'" + Tool() + "' '" + folder + "' 2 2 >/dev/null").c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(folder + "/democourse.strg"));
    const std::string xml = readFile(folder + "/resource/FileDescInfo.xml");
    // With the arguments 2 2 the course description must state a total duration of 4.
    EXPECT_NE(xml.find("totalduration=\"4\" number=\"1\""), std::string::npos) << xml;

    CMp4Reader reader;
    reader.Init();
    ASSERT_TRUE(reader.SetMp4Info(folder.c_str(), 0, 2));
    // Clip 1 starts at second 2 and second 3 falls inside it, so clips are counted from 0 and each
    // covers two seconds here.
    EXPECT_EQ(reader.GetClipStartTime(1), 2);
    int nOffset = 0;
    EXPECT_EQ(reader.GetClipByTime(3, nOffset), 1);
    int nRate = 0, nWidth = 0, nHeight = 0;
    ASSERT_TRUE(reader.Open(nRate, nWidth, nHeight));
    EXPECT_EQ(nWidth, 1280);
    EXPECT_EQ(nHeight, 720);
    EXPECT_EQ(nRate, 48000);

    const std::string first = PixelOf(folder + "/resource/files/1_1.mp4");
    const std::string second = PixelOf(folder + "/resource/files/1_2.mp4");
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    // Different pixels show that the two clips were made in different colours.
    EXPECT_NE(first, second);
}

TEST(DemoCourseTest, RefusesBadArguments) {
    TempDir dir;
    // No arguments, a count of 0, and a non-numeric "x" must each end with a non-zero status;
    // stderr is discarded.
    for (const std::string& args : {std::string(), "'" + dir.file("c") + "' 0", "'" + dir.file("c") + "' 2 x"})
        EXPECT_NE(std::system(("'" + Tool() + "' " + args + " 2>/dev/null").c_str()), 0) << args;
}

}  // namespace
