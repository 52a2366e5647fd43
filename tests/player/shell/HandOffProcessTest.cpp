// The built program started as real processes: a second start hands its request to the running
// instance as the exact 600-byte record and ends with 1 (a link of the player's URL scheme
// decoded first), an empty second start ends with 0, --help and --version answer without
// touching anything, the running instance refuses blocks of another size and peers of another
// user id, a second start finds it whatever the spelling of the display, waits for a busy
// instance only so long and ends with 1 once its record was sent, even when a closing
// instance never answers.
#include "platform/messaging/TitleSocket.h"
#include "player/shell/HandOffRecord.h"
#include "player/shell/StartUp.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ClosingInstance.h"
#include "tests/support/CopyDataReceiver.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/ProgramCopy.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::waitUntil;

namespace {

// The program's players meet only the servers and X servers that it started itself.
const auto* const kNetwork = ::testing::AddGlobalTestEnvironment(new testsupport::PrivateNetworkEnvironment);

constexpr auto kLimit = 30000ms;  // generous: sanitizer builds on a shared machine

class HandOffProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A display of the test's own: the children meet only each other.
        server_.exportDisplay();
    }

    // Runs the program with the arguments to its end; its exit status (-1 when it hangs).
    int run(const std::vector<std::string>& arguments) {
        ChildProcess child(copy_.program(), arguments);
        return child.waitExit(kLimit).value_or(-1);
    }

    // Starts the first instance and waits until it can be found.
    std::unique_ptr<ChildProcess> startInstance() {
        auto instance = std::make_unique<ChildProcess>(copy_.program(), std::vector<std::string>{});
        EXPECT_TRUE(waitUntil([] { return platform::findWindowByTitle(PLAYER_WINDOW_TITLE); }, kLimit));
        return instance;
    }

    void stop(ChildProcess& instance) {
        instance.signal(SIGTERM);
        EXPECT_EQ(instance.waitExit(kLimit), 1);
        EXPECT_EQ(copy_.count("Stop Corvisto"), 1u);
    }

    testsupport::XvfbServer server_{640, 480};
    testsupport::ProgramCopy copy_;
};

struct ArgvCase {
    std::vector<std::string> arguments;
    PlayRequest expected;
};

PlayRequest Request(int playType, const char* addr, const char* confId, const std::string& fileName, int uniType) {
    PlayRequest request{};
    request.PlayType = playType;
    std::strcpy(request.Addr, addr);
    std::strcpy(request.ConfID, confId);
    std::strcpy(request.FileName, fileName.c_str());
    request.UniType = uniType;
    return request;
}

TEST_F(HandOffProcessTest, SecondStartHandsTheCommandOverAsTheExactRecord) {
    testsupport::CopyDataReceiver receiver(PLAYER_WINDOW_TITLE);
    ASSERT_TRUE(receiver.listening());
    const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD, for each byte that is not UTF-8
    const std::vector<ArgvCase> cases{
        {{"1#10.0.0.1#1024#x#4"}, Request(1, "10.0.0.1", "1024", "x", 4)},
        {{"3#10.0.0.1#0#/vod/a", "b.mp4#0"}, Request(3, "10.0.0.1", "0", "/vod/a b.mp4", 0)},  // joined by a blank
        {{"/data/course/lesson.strg"}, Request(4, "", "", "/data/course/lesson.strg", 0)},
        {{"\"/data/my", "course/lesson.strg\""}, Request(4, "", "", "/data/my course/lesson.strg\"", 0)},
        {{"\"3#10.0.0.1#c#f#0\""}, Request(3, "10.0.0.1", "c", "f", 0)},  // the quote ends up in "0\""
        {{std::string(258, 'p')}, Request(4, "", "", std::string(258, 'p'), 0)},  // 259 bytes with its end
        {{std::string(259, 'p')}, Request(4, "", "", "", 0)},                     // needs more: empty local play
        {{std::string(200, 'p'), std::string(200, 'q')}, Request(4, "", "", "", 0)},
        {{"3#10.0.0.1#c\xFF#f\xC3(#0"}, Request(3, "10.0.0.1", ("c" + replacement).c_str(), "f" + replacement + "(", 0)},
        // Links as a web page's link reaches the player through the desktop.
        {{"corvisto:1%2310.0.0.1%231024%23x%234"}, Request(1, "10.0.0.1", "1024", "x", 4)},
        {{"corvisto://3%2310.0.0.1%230%23%2Fvod%2Fa%20b.mp4%230/"}, Request(3, "10.0.0.1", "0", "/vod/a b.mp4", 0)},
        {{"file:///data/my%20course/lesson.strg"}, Request(4, "", "", "/data/my course/lesson.strg", 0)},
        {{"corvisto:" + std::string(258, 'p')}, Request(4, "", "", std::string(258, 'p'), 0)},
        {{"corvisto:%70" + std::string(258, 'p')}, Request(4, "", "", "", 0)},  // 259 bytes once decoded
    };
    for (const ArgvCase& c : cases) {
        const std::size_t before = receiver.blocks().size();
        EXPECT_EQ(run(c.arguments), 1) << c.arguments[0].substr(0, 40);
        const auto blocks = receiver.blocks();
        ASSERT_EQ(blocks.size(), before + 1) << c.arguments[0].substr(0, 40);
        const HandOffRecord expected = BuildHandOffRecord(c.expected);
        ASSERT_EQ(blocks.back().bytes.size(), HANDOFF_RECORD_SIZE);
        EXPECT_EQ(std::memcmp(blocks.back().bytes.data(), expected.data(), expected.size()), 0)
            << c.arguments[0].substr(0, 40);
        EXPECT_EQ(blocks.back().tag, HANDOFF_RECORD_TAG);
    }
    EXPECT_EQ(copy_.count("Exit ProcessCmd: Send WM_COPYDATA"), cases.size());
    EXPECT_EQ(copy_.count("Exit Main, ProcessCmd Return False"), cases.size());
}

TEST_F(HandOffProcessTest, ALinkThatDoesNotDecodeIsAnEmptyStart) {
    testsupport::CopyDataReceiver receiver(PLAYER_WINDOW_TITLE);
    ASSERT_TRUE(receiver.listening());
    for (const std::string link : {"corvisto:1%23%FF%234", "corvisto://1%2"}) {
        EXPECT_EQ(run({link}), 0) << link;  // found the player running and handed nothing over
        EXPECT_EQ(copy_.count("DecodeCmdLink, " + link + " is no valid link, ignored"), 1u) << link;
    }
    EXPECT_TRUE(receiver.blocks().empty());
    EXPECT_EQ(copy_.count("Enter ProcessCmd"), 0u);
    EXPECT_EQ(copy_.count("Exit Main, IsRunning Return False"), 2u);
}

TEST_F(HandOffProcessTest, HelpAndVersionAnswerOnStandardOutputAndTouchNothing) {
    auto instance = startInstance();
    ASSERT_TRUE(waitUntil([&] { return copy_.count("Exit CMainWindow::CreateMainWindow") == 1; }, kLimit));
    const std::string log = copy_.log();
    struct InfoCase {
        std::vector<std::string> arguments;
        std::vector<std::string> said;
    };
    const std::vector<InfoCase> cases{
        {{"--version"}, {"corvisto 1.0.0.10\n"}},
        {{"--help"}, {"PlayType#Addr#ConfID#FileName#UniType", ".strg", "corvisto:1%2310.0.0.1%231024%23x%234",
                      "CORVISTO_DEBUG", "XDG_STATE_HOME", "DISPLAY", "SDL_AUDIODRIVER", "CORVISTO_NO_SHM"}},
        {{"--help", "1#10.0.0.1#1024#x#4"}, {"Usage: corvisto"}},
    };
    for (const InfoCase& c : cases) {
        ChildProcess child(copy_.program(), c.arguments);
        EXPECT_EQ(child.waitExit(kLimit), 0) << c.arguments[0];
        const std::string output = child.standardOutput();
        for (const std::string& text : c.said) EXPECT_NE(output.find(text), std::string::npos) << text << " in\n" << output;
        EXPECT_EQ(child.errorOutput(), "");
    }
    EXPECT_EQ(copy_.log(), log);  // neither the log nor the running player heard of them
    // Any other argument keeps its meaning: "-h" is a local course path like any other text.
    EXPECT_EQ(run({"-h"}), 1);
    EXPECT_EQ(copy_.count("Enter ProcessCmd: CMD is -h"), 1u);
    stop(*instance);
}

TEST_F(HandOffProcessTest, SecondStartIsTakenAndAnEmptySecondStartEndsWithZero) {
    auto instance = startInstance();
    EXPECT_EQ(copy_.count("Exit IsRunning: Not Find Corvisto"), 1u);

    EXPECT_EQ(run({"1#10.0.0.1#1024#x#4"}), 1);
    EXPECT_EQ(copy_.count("Enter ProcessCmd: CMD is 1#10.0.0.1#1024#x#4"), 1u);
    EXPECT_EQ(copy_.count("Get WM_COPYDATA Msg"), 1u);  // taken before the second start ended

    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(copy_.count("Exit IsRunning: Find Corvisto"), 1u);
    EXPECT_EQ(copy_.count("Exit Main, IsRunning Return False"), 1u);
    EXPECT_EQ(copy_.count("Get WM_COPYDATA Msg"), 1u);  // the running instance is told nothing
    EXPECT_EQ(copy_.count("Start Corvisto"), 3u);
    stop(*instance);
}

// A portal may spell the display otherwise than the running instance's DISPLAY: it is the
// same screen, so the second start still hands its request over.
TEST_F(HandOffProcessTest, SecondStartWithAnotherSpellingOfTheDisplayHandsOver) {
    auto instance = startInstance();
    const std::string number = server_.display().substr(1);
    const std::string spellings[] = {":" + number + ".0", "unix:" + number, "unix:" + number + ".0"};
    std::size_t handed = 0;
    for (const std::string& spelling : spellings) {
        setenv("DISPLAY", spelling.c_str(), 1);
        EXPECT_EQ(run({"2#10.0.0.1#77"}), 1) << spelling;
        EXPECT_EQ(copy_.count("Get WM_COPYDATA Msg"), ++handed) << spelling;
    }
    server_.exportDisplay();
    EXPECT_EQ(copy_.count("Exit ProcessCmd: Send WM_COPYDATA"), handed);
    stop(*instance);
}

TEST_F(HandOffProcessTest, RunningInstanceRefusesBlocksOfAnotherSizeAndPeersOfAnotherUser) {
    auto instance = startInstance();
    const std::vector<std::byte> shortBlock(HANDOFF_RECORD_SIZE - 1);
    EXPECT_EQ(platform::sendCopyData(PLAYER_WINDOW_TITLE, HANDOFF_RECORD_TAG, shortBlock, kLimit),
              platform::CopyDataResult::Handled);
    EXPECT_EQ(copy_.count("WM_COPYDATA, cbData is 599, not 600, refused"), 1u);

    if (geteuid() == 0) {
        sockaddr_un address{};
        const socklen_t length = platform::titleSocketAddress(PLAYER_WINDOW_TITLE, address);
        const HandOffRecord record = BuildHandOffRecord(Request(1, "10.0.0.9", "9", "x", 4));
        const pid_t child = fork();
        if (child == 0) {  // only async-signal-safe calls from here on
            if (setuid(65534) != 0) _exit(10);
            const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
            if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) _exit(11);
            std::byte packet[8 + HANDOFF_RECORD_SIZE] = {std::byte(1)};
            std::memcpy(packet + 8, record.data(), record.size());
            if (send(fd, packet, sizeof(packet), MSG_NOSIGNAL) < 0) _exit(0);
            char reply;
            _exit(recv(fd, &reply, 1, 0) == 1 ? 12 : 0);
        }
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(waitUntil([&] { return copy_.count("Listen QUARNEL_PLAYER, peer of user id 65534") == 1; }, kLimit))
            << copy_.log();
    }

    EXPECT_EQ(copy_.count("Get WM_COPYDATA Msg"), 1u);  // only the short block reached the window
    EXPECT_EQ(run({"2#10.0.0.1#77"}), 1);              // and the instance still takes hand-offs
    EXPECT_EQ(copy_.count("Get WM_COPYDATA Msg"), 2u);
    stop(*instance);
}

TEST_F(HandOffProcessTest, SecondStartEndsWithOneOnceTheRecordWasSentEvenIfLeftUnanswered) {
    // A running player that is closing takes the record off its socket and answers nothing.
    testsupport::ClosingInstance closing(PLAYER_WINDOW_TITLE);
    ASSERT_TRUE(closing.listening());
    EXPECT_EQ(run({"1#10.0.0.1#1024#x#4"}), 1);
    ASSERT_EQ(closing.packet().size(), 8 + HANDOFF_RECORD_SIZE);
    const HandOffRecord expected = BuildHandOffRecord(Request(1, "10.0.0.1", "1024", "x", 4));
    EXPECT_EQ(std::memcmp(closing.packet().data() + 8, expected.data(), expected.size()), 0);
    EXPECT_EQ(copy_.count("ProcessCmd, WM_COPYDATA sent, the receiver closed the connection without handling it"), 1u);
    EXPECT_EQ(copy_.count("Exit ProcessCmd: Send WM_COPYDATA"), 1u);
    EXPECT_EQ(copy_.count("Enter IsRunning"), 0u);
}

TEST_F(HandOffProcessTest, SecondStartWaitsForABusyInstanceOnlySoLong) {
    auto instance = startInstance();
    instance->signal(SIGSTOP);
    EXPECT_EQ(run({"3#10.0.0.1#0#/vod/a.mp4#0"}), 1);
    EXPECT_EQ(copy_.count("ProcessCmd, WM_COPYDATA not handled within 5000 ms"), 1u);
    instance->signal(SIGCONT);  // the record waited in the socket and is taken now
    EXPECT_TRUE(waitUntil([&] { return copy_.count("Get WM_COPYDATA Msg") == 1; }, kLimit));
    stop(*instance);
}

}  // namespace
