// The SDL audio device through SDL's disk driver: buffers played in order and reported done,
// the faster playback rate, the prefill, reset, suspending, a device that fails while open,
// and formats it refuses.
#include "platform/audio/AudioDevice.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> Constant(int16_t nValue, int nFrames) {
    std::vector<uint8_t> pcm(static_cast<size_t>(nFrames) * 4);
    for (size_t i = 0; i < pcm.size(); i += 2) std::memcpy(&pcm[i], &nValue, 2);
    return pcm;
}

int CountValue(const std::string& bytes, int16_t nValue) {
    int n = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        int16_t s;
        std::memcpy(&s, bytes.data() + i, 2);
        n += s == nValue;
    }
    return n;
}

// True once the recording holds `nValue` and at least one more device period after it.
bool PlayedOut(const std::string& strPath, int16_t nValue) {
    const std::string bytes = testsupport::readFile(strPath);
    std::string pattern(2, '\0');
    std::memcpy(pattern.data(), &nValue, 2);
    const size_t nLast = bytes.rfind(pattern);
    return nLast != std::string::npos && bytes.size() - nLast > 8192;
}

template <typename Condition>
bool WaitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class AudioDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", m_strRecording.c_str(), 1);
    }

    testsupport::TempDir m_Dir;
    std::string m_strRecording = m_Dir.file("out.raw");
    std::atomic<int> m_nDone{0};
    std::unique_ptr<platform::AudioDevice> m_pDevice = platform::AudioDevice::create();
};

TEST_F(AudioDeviceTest, PlaysBuffersInOrderAndReportsEachDone) {
    ASSERT_TRUE(m_pDevice->open({8000, 2, 16}, [this] { ++m_nDone; })) << m_pDevice->error();
    ASSERT_TRUE(m_pDevice->write(Constant(100, 1000).data(), 4000));
    ASSERT_TRUE(m_pDevice->write(Constant(200, 1000).data(), 4002));  // the odd bytes are left out
    ASSERT_TRUE(WaitUntil([&] { return m_nDone.load() == 2 && PlayedOut(m_strRecording, 200); }));
    const std::string played = testsupport::readFile(m_strRecording);
    EXPECT_EQ(CountValue(played, 100), 2000);
    EXPECT_EQ(CountValue(played, 200), 2000);
    EXPECT_LT(played.find(std::string("\x64\x00", 2)), played.find(std::string("\xC8\x00", 2)));
    m_pDevice->close();
    EXPECT_FALSE(m_pDevice->isOpen());
}

TEST_F(AudioDeviceTest, FasterRateTakesFewerSamplesAndResetDropsTheRest) {
    ASSERT_TRUE(m_pDevice->open({8000, 2, 16}, [this] { ++m_nDone; }));
    ASSERT_TRUE(m_pDevice->supportsRate());
    m_pDevice->setRate(1.0625);
    ASSERT_TRUE(m_pDevice->write(Constant(300, 4250).data(), 4250 * 4));
    ASSERT_TRUE(WaitUntil([&] { return m_nDone.load() == 1 && PlayedOut(m_strRecording, 300); }));
    // 4,250 frames in the time of 4,000; the resampler's filter holds back up to 16 of them.
    EXPECT_NEAR(CountValue(testsupport::readFile(m_strRecording), 300), 2 * 4000 - 2 * 8, 2 * 8);

    for (int i = 0; i < 3; ++i) ASSERT_TRUE(m_pDevice->write(Constant(400, 8000).data(), 8000 * 4));
    m_pDevice->reset();
    EXPECT_EQ(m_nDone.load(), 4);  // every dropped buffer is reported
}

// The device plays only once it holds the prefill, then plays the queue out whole; having
// run dry it waits to be filled again, but for no longer than the prefill's own time when
// nothing more comes. What it played is counted exactly.
TEST_F(AudioDeviceTest, HoldsBackUntilThePrefillAndRefillsAfterRunningDry) {
    ASSERT_TRUE(m_pDevice->open({8000, 2, 16}, [this] { ++m_nDone; }));
    m_pDevice->setPrefill(4000);
    ASSERT_TRUE(m_pDevice->write(Constant(100, 3000).data(), 3000 * 4));
    // The device writes silence meanwhile: a while of it, and nothing played.
    ASSERT_TRUE(WaitUntil([&] { return testsupport::readFile(m_strRecording).size() >= 1000 * 4; }));
    EXPECT_EQ(m_pDevice->playedFrames(), 0u);
    EXPECT_EQ(m_pDevice->queuedFrames(), 3000u);
    ASSERT_TRUE(m_pDevice->write(Constant(100, 3000).data(), 3000 * 4));
    ASSERT_TRUE(WaitUntil([&] { return m_pDevice->underruns() == 1; }));
    EXPECT_EQ(m_pDevice->playedFrames(), 6000u);

    // Short of the prefill, and nothing follows: played after half a second of waiting.
    ASSERT_TRUE(m_pDevice->write(Constant(200, 500).data(), 500 * 4));
    ASSERT_TRUE(WaitUntil([&] { return m_pDevice->underruns() == 2; }));
    EXPECT_EQ(m_pDevice->playedFrames(), 6500u);
    EXPECT_EQ(m_pDevice->queuedFrames(), 0u);

    // Each burst came out in one piece, with the wait between them.
    ASSERT_TRUE(WaitUntil([&] { return PlayedOut(m_strRecording, 200); }));
    const std::string played = testsupport::readFile(m_strRecording);
    const size_t nFirst = played.find(std::string("\x64\x00", 2));
    const size_t nSecond = played.find(std::string("\xC8\x00", 2));
    ASSERT_NE(nFirst, std::string::npos);
    ASSERT_NE(nSecond, std::string::npos);
    EXPECT_EQ(CountValue(played.substr(nFirst, 6000 * 4), 100), 12000);
    EXPECT_EQ(CountValue(played.substr(nSecond, 500 * 4), 200), 1000);
    EXPECT_GE(nSecond - (nFirst + 6000 * 4), 4000u * 4);
}

// SDL's audio threads of this process (SDL names them "SDLAudioP<n>").
int SdlAudioThreads() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        n += testsupport::readFile((entry.path() / "comm").string()).rfind("SDLAudio", 0) == 0;
    return n;
}

// A suspended device has no thread of its own (SDL's is joined); the next write starts it again
// and it plays on, its counters carrying on from before.
TEST_F(AudioDeviceTest, SuspendedDeviceSleepsUntilTheNextWrite) {
    ASSERT_TRUE(m_pDevice->open({8000, 2, 16}, [this] { ++m_nDone; }));
    ASSERT_TRUE(m_pDevice->write(Constant(100, 1000).data(), 1000 * 4));
    ASSERT_TRUE(WaitUntil([&] { return m_nDone.load() == 1; }));
    ASSERT_EQ(SdlAudioThreads(), 1);
    m_pDevice->suspend();
    EXPECT_EQ(SdlAudioThreads(), 0);
    EXPECT_TRUE(m_pDevice->isOpen());
    EXPECT_FALSE(m_pDevice->lost());

    ASSERT_TRUE(m_pDevice->write(Constant(200, 1000).data(), 1000 * 4));
    // SDL's new thread names itself once it runs.
    EXPECT_TRUE(WaitUntil([] { return SdlAudioThreads() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return m_nDone.load() == 2 && PlayedOut(m_strRecording, 200); }));
    EXPECT_EQ(m_pDevice->playedFrames(), 2000u);
    // The disk driver starts a new recording when the device starts again.
    EXPECT_EQ(CountValue(testsupport::readFile(m_strRecording), 200), 2000);
    m_pDevice->suspend();
    m_pDevice->close();
    EXPECT_FALSE(m_pDevice->isOpen());
    EXPECT_FALSE(m_pDevice->write(Constant(1, 10).data(), 40));
}

TEST_F(AudioDeviceTest, DeviceThatFailsWhileOpenIsReportedLost) {
    setenv("SDL_DISKAUDIOFILE", "/dev/full", 1);
    ASSERT_TRUE(m_pDevice->open({8000, 2, 16}, [this] { ++m_nDone; }));
    m_pDevice->write(Constant(1, 8000).data(), 8000 * 4);
    EXPECT_TRUE(WaitUntil([&] { return m_pDevice->lost(); }));
}

TEST_F(AudioDeviceTest, RefusesWhatItCannotPlay) {
    EXPECT_FALSE(m_pDevice->open({44100, 2, 8}, nullptr));
    EXPECT_FALSE(m_pDevice->open({0, 2, 16}, nullptr));
    EXPECT_FALSE(m_pDevice->open({44100, 0, 16}, nullptr));
    setenv("SDL_DISKAUDIOFILE", "/nonexistent-folder/out.raw", 1);
    EXPECT_FALSE(m_pDevice->open({44100, 2, 16}, nullptr));
    EXPECT_STRNE(m_pDevice->error(), "");
    EXPECT_FALSE(m_pDevice->isOpen());
    EXPECT_FALSE(m_pDevice->write(Constant(1, 10).data(), 40));
}

}  // namespace
