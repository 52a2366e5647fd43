// Command parsing and the hand-off record: the command strings' edge cases, over-long fields,
// the record's byte layout, and the instance test with nobody listening.
#include "platform/system/ProgramFolder.h"
#include "player/shell/CLog.h"
#include "player/shell/HandOffRecord.h"
#include "player/shell/StartUp.h"
#include "tests/support/LogReader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// One command string and the five fields ParseCmd is expected to fill from it; the text fields are
// compared as std::string, so each must end with a terminator inside its array.
struct ParseCase {
    std::string cmd;
    int playType;
    std::string addr, confId, fileName;
    int uniType;
};

// Googletest prints a failing parameter with this, so a long case shows its first 40 bytes and its
// size: the 512-byte case appears as forty 'p's followed by "(512 bytes)".
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << '"' << c.cmd.substr(0, 40) << (c.cmd.size() > 40 ? "...\" (" + std::to_string(c.cmd.size()) + " bytes)" : "\"");
}

class ParseCmdTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCmdTest, FillsTheFiveFields) {
    const ParseCase& c = GetParam();
    PlayRequest request;
    std::memset(&request, 'Z', sizeof(request));  // nothing of an earlier request may remain
    ParseCmd(c.cmd.c_str(), &request);
    EXPECT_EQ(request.PlayType, c.playType);
    EXPECT_EQ(request.Addr, c.addr);
    EXPECT_EQ(request.ConfID, c.confId);
    EXPECT_EQ(request.FileName, c.fileName);
    EXPECT_EQ(request.UniType, c.uniType);
}

// Each pair is a field's longest text that fits and one byte more. The cases below show the
// limits: 15 for Addr, 63 for ConfID and, in the '#' form, 123 for FileName.
const std::string k15(15, 'a'), k16(16, 'a'), k63(63, 'c'), k64(64, 'c'), k123(123, 'f'), k124(124, 'f');

// Empty fields are skipped, not kept, so "1##1024" moves 1024 into Addr. A 125-byte first field is
// too long and leaves PlayType at 0 while the other fields still fill. Without any '#', FileName
// takes the whole text up to 511 bytes; at 512 it stays empty.
INSTANTIATE_TEST_SUITE_P(
    CommandStrings, ParseCmdTest,
    ::testing::Values(
        ParseCase{"1#10.0.0.1#1024#x#4", 1, "10.0.0.1", "1024", "x", 4},
        ParseCase{"3#10.0.0.1#0#/vod/lesson/part1.mp4#0", 3, "10.0.0.1", "0", "/vod/lesson/part1.mp4", 0},
        ParseCase{"1##1024", 1, "1024", "", "", 0},                     // empty fields collapse
        ParseCase{"#3#10.0.0.1#c#f#0", 3, "10.0.0.1", "c", "f", 0},     // a leading '#'
        ParseCase{"3#10.0.0.1#c#f#0###", 3, "10.0.0.1", "c", "f", 0},   // trailing '#'
        ParseCase{"2#10.0.0.1#77", 2, "10.0.0.1", "77", "", 0},          // missing fields
        ParseCase{"1#10.0.0.1#77#a#2#extra", 1, "10.0.0.1", "77", "a", 2},  // a sixth field
        ParseCase{"###", 0, "", "", "", 0},
        ParseCase{" 12abc#a#b#c#-3x", 12, "a", "b", "c", -3},           // atoi rules
        ParseCase{"x1#a#b#c#0x10", 0, "a", "b", "c", 0},
        ParseCase{"99999999999#a#b#c#-99999999999", INT_MAX, "a", "b", "c", INT_MIN},
        // no '#': a local play of the whole text, a trailing quote kept
        ParseCase{"/data/course/lesson.strg", 4, "", "", "/data/course/lesson.strg", 0},
        ParseCase{"not a path", 4, "", "", "not a path", 0},
        ParseCase{"/data/a b/lesson.strg\"", 4, "", "", "/data/a b/lesson.strg\"", 0},
        ParseCase{"", 4, "", "", "", 0},
        // field limits: a field that does not fit is left out, the others stay in place
        ParseCase{"1#" + k15 + "#" + k63 + "#" + k123 + "#4", 1, k15, k63, k123, 4},
        ParseCase{"1#" + k16 + "#c#f#4", 1, "", "c", "f", 4},
        ParseCase{"1#10.0.0.1#" + k64 + "#f#4", 1, "10.0.0.1", "", "f", 4},
        ParseCase{"1#10.0.0.1#c#" + k124 + "#4", 1, "10.0.0.1", "c", "", 4},
        ParseCase{k124 + "5#10.0.0.1#c#f#4", 0, "10.0.0.1", "c", "f", 4},
        ParseCase{std::string(511, 'p'), 4, "", "", std::string(511, 'p'), 0},
        ParseCase{std::string(512, 'p'), 4, "", "", "", 0}));

// The record starts with PlayType in bytes 0..3. Addr takes 16 bytes from 4, ConfID 64 from 20,
// and FileName 512 from 84. UniType fills 596..599, making 600 bytes. The integers are
// little-endian, so 0x01020304 becomes 4,3,2,1 and -2 becomes FE FF FF FF.
TEST(HandOffRecordTest, LaysTheFieldsOutLittleEndianAndZeroFilled) {
    PlayRequest request;
    std::memset(&request, 'Z', sizeof(request));  // bytes after each terminator must not travel
    request.PlayType = 0x01020304;
    std::strcpy(request.Addr, "10.0.0.1");
    std::strcpy(request.ConfID, "1024");
    std::strcpy(request.FileName, "/vod/a.mp4");
    request.UniType = -2;

    const HandOffRecord record = BuildHandOffRecord(request);
    HandOffRecord expected{};
    const unsigned char playType[] = {4, 3, 2, 1}, uniType[] = {0xFE, 0xFF, 0xFF, 0xFF};
    std::memcpy(&expected[0], playType, 4);
    std::memcpy(&expected[4], "10.0.0.1", 8);
    std::memcpy(&expected[20], "1024", 4);
    std::memcpy(&expected[84], "/vod/a.mp4", 10);
    std::memcpy(&expected[596], uniType, 4);
    EXPECT_EQ(record, expected);

    // Parsing the built record must give back the same five values, so the build and the parse
    // agree on the layout.
    PlayRequest back;
    ASSERT_TRUE(ParseHandOffRecord(record.data(), record.size(), &back));
    EXPECT_EQ(back.PlayType, request.PlayType);
    EXPECT_STREQ(back.Addr, "10.0.0.1");
    EXPECT_STREQ(back.ConfID, "1024");
    EXPECT_STREQ(back.FileName, "/vod/a.mp4");
    EXPECT_EQ(back.UniType, -2);
}

// No byte of the record is a terminator, so the parse must cut each text one byte short of its
// slot. This gives lengths 15, 63 and 511 for slots of 16, 64 and 512.
TEST(HandOffRecordTest, ReceivedTextFieldsAreAlwaysTerminated) {
    HandOffRecord record;
    record.fill('A');
    PlayRequest request;
    ASSERT_TRUE(ParseHandOffRecord(record.data(), record.size(), &request));
    EXPECT_EQ(std::strlen(request.Addr), 15u);
    EXPECT_EQ(std::strlen(request.ConfID), 63u);
    EXPECT_EQ(std::strlen(request.FileName), 511u);
}

// Only a block of exactly HANDOFF_RECORD_SIZE is taken. On refusal the request keeps its earlier
// values, here PlayType 7 and Addr "keep". The 700 zero bytes cover every size tried.
TEST(HandOffRecordTest, RefusesBlocksOfAnotherSizeAndLeavesTheRequest) {
    const unsigned char block[700] = {};
    for (std::size_t size : {std::size_t(0), std::size_t(599), std::size_t(601), std::size_t(700)}) {
        PlayRequest request{7, "keep", "", "", 0};
        EXPECT_FALSE(ParseHandOffRecord(block, size, &request)) << size;
        EXPECT_EQ(request.PlayType, 7);
        EXPECT_STREQ(request.Addr, "keep");
    }
    PlayRequest request{};
    // A null block is refused even when its size is right.
    EXPECT_FALSE(ParseHandOffRecord(nullptr, HANDOFF_RECORD_SIZE, &request));
}

// A DISPLAY name unique to this process means no instance can be found. Both calls return false,
// yet ProcessCmd has still parsed the command into the request, as PlayType 2 and ConfID "77"
// show.
TEST(StartUpTest, WithNobodyListeningTheInstanceTestAndTheHandOffAnswerAtOnce) {
    setenv("DISPLAY", (":startup-test-" + std::to_string(getpid())).c_str(), 1);
    CLog::GetInstance()->SetLevel(1);
    const testsupport::LogMark mark = testsupport::logMark();
    EXPECT_FALSE(IsRunning());
    PlayRequest request;
    EXPECT_FALSE(ProcessCmd("2#10.0.0.1#77", &request));
    EXPECT_EQ(request.PlayType, 2);
    EXPECT_STREQ(request.ConfID, "77");
    // Not the hand-off's wait: nobody listens, so the hand-off finds no window and has
    // nothing to wait for.
    const std::string log = testsupport::logTextSince(mark);
    EXPECT_NE(log.find("Exit IsRunning: Not Find Corvisto"), std::string::npos) << log;
    EXPECT_NE(log.find("Exit ProcessCmd: Not Find Corvisto"), std::string::npos) << log;
    EXPECT_EQ(log.find("not handled within"), std::string::npos) << log;
}

// Starting from "/" means the check shows the call moved the working directory, not that it was
// already the program folder.
TEST(StartUpTest, WorkingDirectoryBecomesTheProgramFolder) {
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_TRUE(SetWorkDirToExeDir());
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(platform::programFolder()));
}

}  // namespace
