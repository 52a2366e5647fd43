// Hand-offs between windows found by title: delivery on the UI thread, the bounded wait,
// refusal of other user ids on both ends, and blocks of a size the channel does not carry.
#include "platform/messaging/CopyData.h"
#include "platform/messaging/MessageLoop.h"
#include "platform/messaging/TitleListener.h"
#include "platform/messaging/TitleSocket.h"
#include "platform/system/Thread.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr uid_t kNobody = 65534;

// A display name of this test's own, so parallel tests never meet each other's windows.
void useOwnDisplay() {
    static int count = 0;
    const std::string display = ":title-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    setenv("DISPLAY", display.c_str(), 1);
}

// A message-only window whose procedure keeps every copy-data block, served by a UI thread
// of its own; `dispatching` false leaves the UI thread idle (a busy receiver).
struct Receiver {
    std::mutex mutex;
    std::vector<std::vector<std::byte>> blocks;
    std::vector<std::uintptr_t> tags;
    std::vector<std::string> reports;
    std::atomic<bool> stop{false};
    platform::WindowHandle window = 0;
    platform::Thread ui;

    explicit Receiver(bool dispatching = true) {
        auto& loop = platform::MessageLoop::instance();
        window = loop.createMessageOnlyWindow([this](auto, unsigned int message, auto, std::intptr_t lParam) {
            if (message != platform::kCopyDataMessage) return std::intptr_t(0);
            const auto* copy = reinterpret_cast<const platform::CopyData*>(lParam);
            const auto* bytes = static_cast<const std::byte*>(copy->lpData);
            std::lock_guard lock(mutex);
            blocks.emplace_back(bytes, bytes + copy->cbData);
            tags.push_back(copy->dwData);
            return std::intptr_t(1);
        });
        if (!dispatching) {
            loop.setUiThread();
            return;
        }
        std::atomic<bool> ready{false};
        ui.start([this, &ready, &loop] {
            loop.setUiThread();
            ready = true;
            while (!stop) loop.dispatchUntil([this] { return stop.load(); }, 50ms);
        });
        while (!ready) std::this_thread::yield();
    }
    ~Receiver() {
        stop = true;
        ui.join();
        platform::MessageLoop::instance().unregisterWindow(window);
    }
    platform::TitleListener::Report reporter() {
        return [this](const std::string& why) {
            std::lock_guard lock(mutex);
            reports.push_back(why);
        };
    }
    std::size_t blockCount() {
        std::lock_guard lock(mutex);
        return blocks.size();
    }
    bool reported(const std::string& part) {
        std::lock_guard lock(mutex);
        for (const auto& why : reports)
            if (why.find(part) != std::string::npos) return true;
        return false;
    }
};

std::vector<std::byte> pattern(std::size_t size) {
    std::vector<std::byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>(i * 7 + 3);
    return bytes;
}

TEST(TitleSocketTest, NamesTheSocketAfterTitleUserAndDisplay) {
    setenv("DISPLAY", ":7", 1);
    EXPECT_EQ(platform::titleSocketName("W"), "W." + std::to_string(geteuid()) + ".:7");
    unsetenv("DISPLAY");
    EXPECT_EQ(platform::titleSocketName("W"), "W." + std::to_string(geteuid()) + ".nodisplay");
    setenv("DISPLAY", std::string(300, 'd').c_str(), 1);
    EXPECT_EQ(platform::titleSocketName("W").size(), sizeof(sockaddr_un::sun_path) - 1);
}

TEST(TitleSocketTest, WithNobodyListeningTheWindowIsNotFound) {
    useOwnDisplay();
    EXPECT_FALSE(platform::findWindowByTitle("W"));
    EXPECT_EQ(platform::sendCopyData("W", 1, pattern(600), 5000ms), platform::CopyDataResult::NoWindow);
}

TEST(TitleSocketTest, DeliversEachBlockWholeToTheWindowOnTheUiThread) {
    useOwnDisplay();
    Receiver receiver;
    platform::TitleListener listener("W", receiver.window, receiver.reporter());
    ASSERT_TRUE(listener.listening());
    EXPECT_TRUE(platform::findWindowByTitle("W"));
    EXPECT_FALSE(platform::findWindowByTitle("other title"));

    const std::vector<std::size_t> sizes{600, 0, 1, platform::kMaxCopyDataSize};
    for (std::size_t size : sizes)
        EXPECT_EQ(platform::sendCopyData("W", size + 1, pattern(size), 5000ms), platform::CopyDataResult::Handled)
            << size;
    EXPECT_EQ(platform::sendCopyData("W", 9, pattern(platform::kMaxCopyDataSize + 1), 5000ms),
              platform::CopyDataResult::Failed);
    ASSERT_EQ(receiver.blockCount(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(receiver.blocks[i], pattern(sizes[i]));
        EXPECT_EQ(receiver.tags[i], sizes[i] + 1);
    }

    platform::TitleListener second("W", receiver.window, receiver.reporter());
    EXPECT_FALSE(second.listening());
    EXPECT_TRUE(receiver.reported("another window has the title"));
}

TEST(TitleSocketTest, SenderWaitIsBoundedAndABusyUiThreadCanStillCloseTheListener) {
    useOwnDisplay();
    Receiver receiver(false);  // this thread is the UI thread and does not dispatch
    auto listener = std::make_unique<platform::TitleListener>("W", receiver.window, receiver.reporter());
    platform::CopyDataResult result{};
    platform::Thread sender([&] { result = platform::sendCopyData("W", 1, pattern(600), 300ms); });
    ASSERT_TRUE(sender.joinFor(10000ms));
    EXPECT_EQ(result, platform::CopyDataResult::TimedOut);
    listener.reset();  // withdraws the block still waiting for this thread
    EXPECT_EQ(platform::MessageLoop::instance().dispatchPending(), 0u);
    EXPECT_EQ(receiver.blockCount(), 0u);
}

// The child process of the two tests below takes the user id of nobody first.
class OtherUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to take another user id";
        useOwnDisplay();
        addressLength_ = platform::titleSocketAddress("W", address_);
    }
    sockaddr_un address_{};
    socklen_t addressLength_ = 0;
};

TEST_F(OtherUserTest, APeerOfAnotherUserIdIsRefused) {
    Receiver receiver;
    platform::TitleListener listener("W", receiver.window, receiver.reporter());
    ASSERT_TRUE(listener.listening());
    const auto record = pattern(608);
    const pid_t child = fork();
    if (child == 0) {  // only async-signal-safe calls from here on
        if (setuid(kNobody) != 0) _exit(10);
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address_), addressLength_) != 0) _exit(11);
        if (send(fd, record.data(), record.size(), MSG_NOSIGNAL) < 0) _exit(0);
        char reply;
        _exit(recv(fd, &reply, 1, 0) == 1 ? 12 : 0);  // closed (or reset) without a reply: refused
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(receiver.reported("peer of user id 65534"));
    EXPECT_EQ(receiver.blockCount(), 0u);
}

TEST_F(OtherUserTest, AListenerOfAnotherUserIdIsNoWindow) {
    int ready[2], hold[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(hold), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        close(hold[1]);
        if (setuid(kNobody) != 0) _exit(10);
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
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
    EXPECT_FALSE(platform::findWindowByTitle("W"));
    EXPECT_EQ(platform::sendCopyData("W", 1, pattern(600), 5000ms), platform::CopyDataResult::NoWindow);
    close(hold[1]);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(ready[0]);
}

}  // namespace
