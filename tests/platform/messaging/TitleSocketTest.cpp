// Hand-offs between windows found by title: delivery on the UI thread, the bounded wait,
// refusal of other user ids on both ends, a block a closing receiver leaves unanswered, and
// blocks of a size the channel does not carry.
#include "platform/messaging/CopyData.h"
#include "platform/messaging/MessageLoop.h"
#include "platform/messaging/TitleListener.h"
#include "platform/messaging/TitleSocket.h"
#include "platform/system/Thread.h"
#include "tests/support/ClosingInstance.h"
#include "tests/support/CopyDataReceiver.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using testsupport::CopyDataReceiver;

namespace {

// 65534 is taken as nobody's user id; the refusal report checked in APeerOfAnotherUserIdIsRefused
// names this same number.
constexpr uid_t kNobody = 65534;

// A display name of this test's own, so parallel tests never meet each other's windows.
void useOwnDisplay() {
    // The pid keeps separate processes apart and the counter keeps each call in this process
    // apart, e.g. ":title-test-4321-1", then ":title-test-4321-2".
    static int count = 0;
    const std::string display = ":title-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    setenv("DISPLAY", display.c_str(), 1);
}

std::vector<std::byte> pattern(std::size_t size) {
    std::vector<std::byte> bytes(size);
    // Byte i is (i * 7 + 3) truncated to a byte, so i = 0, 1, 2 give 3, 10, 17 and i = 37 wraps to
    // 6; a cut or shifted block then shows as a mismatch.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>(i * 7 + 3);
    return bytes;
}

// The name joins title, effective user id and DISPLAY with dots, with "nodisplay" when DISPLAY is
// unset; a 300-character display must be cut so the name fits sun_path with its terminating zero.
TEST(TitleSocketTest, NamesTheSocketAfterTitleUserAndDisplay) {
    setenv("DISPLAY", ":7", 1);
    EXPECT_EQ(platform::titleSocketName("W"), "W." + std::to_string(geteuid()) + ".:7");
    unsetenv("DISPLAY");
    EXPECT_EQ(platform::titleSocketName("W"), "W." + std::to_string(geteuid()) + ".nodisplay");
    setenv("DISPLAY", std::string(300, 'd').c_str(), 1);
    EXPECT_EQ(platform::titleSocketName("W").size(), sizeof(sockaddr_un::sun_path) - 1);
}

// With no listener under the title, lookup fails and sending reports NoWindow rather than Failed.
TEST(TitleSocketTest, WithNobodyListeningTheWindowIsNotFound) {
    useOwnDisplay();
    EXPECT_FALSE(platform::findWindowByTitle("W"));
    EXPECT_EQ(platform::sendCopyData("W", 1, pattern(600), 5000ms), platform::CopyDataResult::NoWindow);
}

TEST(TitleSocketTest, DeliversEachBlockWholeToTheWindowOnTheUiThread) {
    useOwnDisplay();
    CopyDataReceiver receiver("W");
    ASSERT_TRUE(receiver.listening());
    EXPECT_TRUE(platform::findWindowByTitle("W"));
    EXPECT_FALSE(platform::findWindowByTitle("other title"));

    // Each block is tagged with its size plus one (601, 1, 2, kMaxCopyDataSize + 1), so the
    // receiver's list can be matched to the sizes in order; the empty block must arrive too.
    const std::vector<std::size_t> sizes{600, 0, 1, platform::kMaxCopyDataSize};
    for (std::size_t size : sizes)
        EXPECT_EQ(platform::sendCopyData("W", size + 1, pattern(size), 5000ms), platform::CopyDataResult::Handled)
            << size;
    // One byte over the limit is Failed and never reaches the receiver, so the receiver still
    // holds exactly four blocks.
    EXPECT_EQ(platform::sendCopyData("W", 9, pattern(platform::kMaxCopyDataSize + 1), 5000ms),
              platform::CopyDataResult::Failed);
    const auto blocks = receiver.blocks();
    ASSERT_EQ(blocks.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(blocks[i].bytes, pattern(sizes[i]));
        EXPECT_EQ(blocks[i].tag, sizes[i] + 1);
    }

    std::string why;
    // A second listener for a title already taken must not listen and must report why through its
    // callback.
    platform::TitleListener second("W", receiver.window(), [&](const std::string& text) { why = text; });
    EXPECT_FALSE(second.listening());
    EXPECT_NE(why.find("another window has the title"), std::string::npos) << why;
}

TEST(TitleSocketTest, SenderWaitIsBoundedAndABusyUiThreadCanStillCloseTheListener) {
    useOwnDisplay();
    CopyDataReceiver receiver("W", false);  // this thread is the UI thread and does not dispatch
    platform::CopyDataResult result{};
    // The sender gives up after 300 ms because this thread never dispatches; joinFor bounds the
    // test at 10 s should the sender hang.
    platform::Thread sender([&] { result = platform::sendCopyData("W", 1, pattern(600), 300ms); });
    ASSERT_TRUE(sender.joinFor(10000ms));
    EXPECT_EQ(result, platform::CopyDataResult::TimedOut);
    receiver.stopListening();  // withdraws the block still waiting for this thread
    // Nothing is left to dispatch and no block was recorded, so the timed-out block is not
    // delivered late.
    EXPECT_EQ(platform::MessageLoop::instance().dispatchPending(), 0u);
    EXPECT_TRUE(receiver.blocks().empty());
}

TEST(TitleSocketTest, ABlockSentButLeftUnansweredIsToldFromOneNeverSent) {
    useOwnDisplay();
    testsupport::ClosingInstance closing("W");
    ASSERT_TRUE(closing.listening());
    // The closing instance takes the packet and closes without replying, which the sender must
    // report as Unanswered, not NoWindow or Failed.
    EXPECT_EQ(platform::sendCopyData("W", 5, pattern(600), 5000ms), platform::CopyDataResult::Unanswered);
    const auto packet = closing.packet();
    // The packet is an 8-byte header whose first byte carries the tag 5, followed by the 600
    // payload bytes unchanged.
    ASSERT_EQ(packet.size(), 8u + 600u);
    EXPECT_EQ(packet[0], std::byte(5));
    EXPECT_EQ(std::vector<std::byte>(packet.begin() + 8, packet.end()), pattern(600));
    // Too large to send is a failure before anything went out.
    EXPECT_EQ(platform::sendCopyData("W", 5, pattern(platform::kMaxCopyDataSize + 1), 5000ms),
              platform::CopyDataResult::Failed);
}

// The child process of the two tests below takes the user id of nobody first.
class OtherUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taking another user id with setuid needs root, so without it the fixture stops each
        // test.
        ASSERT_EQ(geteuid(), 0u) << "these tests take the user id of nobody: run them as root";
        useOwnDisplay();
        // The address is worked out before fork, so the child needs only the bytes already in
        // address_ and addressLength_.
        addressLength_ = platform::titleSocketAddress("W", address_);
    }
    sockaddr_un address_{};
    socklen_t addressLength_ = 0;
};

TEST_F(OtherUserTest, APeerOfAnotherUserIdIsRefused) {
    CopyDataReceiver receiver("W");
    ASSERT_TRUE(receiver.listening());
    // 608 bytes is an 8-byte header plus a 600-byte block, the layout of the packet checked in the
    // test above.
    const auto record = pattern(608);
    const pid_t child = fork();
    if (child == 0) {  // only async-signal-safe calls from here on
        if (setuid(kNobody) != 0) _exit(10);
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address_), addressLength_) != 0) _exit(11);
        // Exit codes tell the parent what happened: 10 no setuid, 11 no connection, 12 a reply
        // came back; a failed send or a close without reply exits 0, the refused outcome.
        if (send(fd, record.data(), record.size(), MSG_NOSIGNAL) < 0) _exit(0);
        char reply;
        _exit(recv(fd, &reply, 1, 0) == 1 ? 12 : 0);  // closed (or reset) without a reply: refused
    }
    // The parent expects exit 0 and a report naming user id 65534, with no block recorded.
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(receiver.reported("peer of user id 65534"));
    EXPECT_TRUE(receiver.blocks().empty());
}

TEST_F(OtherUserTest, AListenerOfAnotherUserIdIsNoWindow) {
    // ready tells the parent that the child's socket is bound; hold keeps the child alive until
    // the parent has looked.
    int ready[2], hold[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(hold), 0);
    const pid_t child = fork();
    if (child == 0) {
        // Each side closes the ends it does not use, so the child's read of hold sees end of file
        // once the parent closes hold[1], and the parent's read of ready fails instead of hanging
        // if the child dies first.
        close(ready[0]);
        close(hold[1]);
        if (setuid(kNobody) != 0) _exit(10);
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        // The child binds the title's address as nobody, so a listener exists under that name but
        // belongs to another user id.
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address_), addressLength_) != 0 || listen(fd, 4) != 0)
            _exit(11);
        if (write(ready[1], "x", 1) != 1) _exit(12);
        char done;
        _exit(read(hold[0], &done, 1) < 0 ? 13 : 0);  // holds the name until the parent is done
    }
    close(ready[1]);
    close(hold[0]);
    char signal;
    ASSERT_EQ(read(ready[0], &signal, 1), 1);
    // A listener owned by another user id counts as no window, both for lookup and for sending.
    EXPECT_FALSE(platform::findWindowByTitle("W"));
    EXPECT_EQ(platform::sendCopyData("W", 1, pattern(600), 5000ms), platform::CopyDataResult::NoWindow);
    close(hold[1]);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(ready[0]);
}

}  // namespace
