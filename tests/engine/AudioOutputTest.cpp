// The audio step and the audio output over SDL's disk driver, with the PCM pass-through test
// plug-in standing in for the AAC decoder so that every played sample is known.
#include "engine/AdtsConfig.h"
#include "engine/CPlayer.h"
#include "engine/CWaveOutDisplay.h"
#include "platform/system/DynamicLibrary.h"
#include "tests/support/DebugCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string kFakeFolder = std::string(ENGINE_TEST_PLUGIN_ROOT) + "/fake";

// An ADTS frame (AAC LC, stereo) at the given sampling frequency index whose payload is
// nSamples stereo sample frames of the value nValue.
std::vector<uint8_t> AdtsFrame(int nFrequencyIndex, int16_t nValue, int nSamples = 1024) {
    std::vector<uint8_t> frame = {0xFF, 0xF1, static_cast<uint8_t>(0x40 | (nFrequencyIndex << 2)), 0x80, 0x00, 0x1F, 0xFC};
    for (int i = 0; i < nSamples * 2; ++i) {
        uint8_t bytes[2];
        std::memcpy(bytes, &nValue, 2);
        frame.insert(frame.end(), bytes, bytes + 2);
    }
    return frame;
}

constexpr int k44100 = 4, k48000 = 3;

std::vector<int16_t> ReadSamples(const std::string& strPath) {
    const std::string bytes = testsupport::readFile(strPath);
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

int CountValue(const std::vector<int16_t>& samples, int16_t nValue) {
    int n = 0;
    for (int16_t s : samples) n += s == nValue;
    return n;
}

class AudioOutputTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::DebugCapture::instance();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("OMBRIX_PLUGIN_DIR", kFakeFolder.c_str(), 1);
        RecordTo("first.raw");
        ASSERT_TRUE(m_Pcm.open(kFakeFolder + "/Fenwa_pcm.so")) << m_Pcm.error();
        ASSERT_TRUE(m_Pcm.bind("TestPluginDecodeCalls", m_pDecodeCalls));
    }
    void TearDown() override { unsetenv("OMBRIX_PLUGIN_DIR"); }

    // Where the disk driver writes what the next opened device plays.
    std::string RecordTo(const std::string& strName) {
        const std::string strPath = m_Dir.file(strName);
        setenv("SDL_DISKAUDIOFILE", strPath.c_str(), 1);
        return strPath;
    }

    int Step(CPlayer& player, const std::vector<uint8_t>& frame, int nRate) {
        return player.AudioStep(frame.data(), static_cast<int>(frame.size()), nRate, 16, 2);
    }

    // Waits until the recording holds at least nCount samples of nValue.
    static bool WaitForSamples(const std::string& strPath, int16_t nValue, int nCount) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (CountValue(ReadSamples(strPath), nValue) < nCount) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    testsupport::TempDir m_Dir;
    platform::DynamicLibrary m_Pcm;
    int (*m_pDecodeCalls)() = nullptr;
};

TEST(AdtsConfigTest, BuildsAudioSpecificConfigFromTheHeader) {
    struct Case {
        std::vector<uint8_t> header;
        bool bOk;
        uint8_t b0, b1;
    };
    const std::vector<Case> cases = {
        {{0xFF, 0xF1, 0x50, 0x80}, true, 0x12, 0x10},  // AAC LC, 44100 Hz, stereo
        {{0xFF, 0xF1, 0x4C, 0x80}, true, 0x11, 0x90},  // AAC LC, 48000 Hz, stereo
        {{0xFF, 0xF9, 0x58, 0x40}, true, 0x13, 0x08},  // AAC LC, 24000 Hz, mono (MPEG-2 id)
        {{0x00, 0xF1, 0x50, 0x80}, false, 0, 0},       // no syncword
        {{0xFF, 0xF1, 0x50}, false, 0, 0},             // too short
    };
    for (const Case& c : cases) {
        uint8_t config[2] = {0xAA, 0xAA};
        EXPECT_EQ(AdtsToAudioSpecificConfig(c.header.data(), static_cast<int>(c.header.size()), config), c.bOk);
        EXPECT_EQ(config[0], c.b0);
        EXPECT_EQ(config[1], c.b1);
    }
}

TEST(VolumeTest, ScalesEverySampleTruncatingTowardZero) {
    struct Case {
        int nVolume;
        int16_t nIn, nOut;
    };
    const std::vector<Case> cases = {
        {50, 12345, 6172}, {50, -12345, -6172}, {0, 12345, 0}, {0, -32768, 0},
        {100, -250, -250}, {100, 12345, 12345}, {100, 32767, 32767}, {1, 32767, 327},
    };
    for (const Case& c : cases) {
        uint8_t pcm[2];
        std::memcpy(pcm, &c.nIn, 2);
        CWaveOutDisplay::ApplyVolume(pcm, 2, c.nVolume);
        int16_t nOut;
        std::memcpy(&nOut, pcm, 2);
        EXPECT_EQ(nOut, c.nOut) << c.nIn << " at volume " << c.nVolume;
    }
}

TEST_F(AudioOutputTest, FirstFrameIsDroppedAndTheSecondOpensTheOutput) {
    auto& capture = testsupport::DebugCapture::instance();
    const auto mark = capture.mark();
    const std::string strRecording = m_Dir.file("first.raw");
    CPlayer player;
    player.SetVolume(100);
    Step(player, AdtsFrame(k44100, 1111), 44100);
    EXPECT_EQ(player.SampleChangeCount(), 1);
    EXPECT_FALSE(player.IsAudioOpen());
    EXPECT_EQ(m_pDecodeCalls(), 0);
    EXPECT_EQ(capture.count("********sample changle\n", mark), 1);

    for (int i = 0; i < 12; ++i) EXPECT_EQ(Step(player, AdtsFrame(k44100, 2222), 44100), 1);
    EXPECT_TRUE(player.IsAudioOpen());
    EXPECT_EQ(player.SampleChangeCount(), 0);
    EXPECT_EQ(capture.count("********sample changle\n", mark), 2);
    EXPECT_EQ(capture.count(" 2--44100--16--4 \r\n", mark), 1);
    EXPECT_EQ(m_pDecodeCalls(), 12);

    uint8_t config[2] = {};
    int (*pConfig)(uint8_t*) = nullptr;
    ASSERT_TRUE(m_Pcm.bind("TestPluginConfig", pConfig));
    EXPECT_EQ(pConfig(config), 2);
    EXPECT_EQ(config[0], 0x12);
    EXPECT_EQ(config[1], 0x10);

    // 12 frames of 4096 bytes fill two blocks of 22,048 bytes; the first frame never plays.
    ASSERT_TRUE(WaitForSamples(strRecording, 2222, 2 * 22048 / 2));
    const auto samples = ReadSamples(strRecording);
    EXPECT_EQ(CountValue(samples, 1111), 0);
}

TEST_F(AudioOutputTest, VolumeFiftyHalvesTheSamples) {
    const std::string strRecording = m_Dir.file("first.raw");
    CPlayer player;
    player.SetVolume(50);
    for (int i = 0; i < 8; ++i) Step(player, AdtsFrame(k44100, 12345), 44100);
    ASSERT_TRUE(WaitForSamples(strRecording, 6172, 22048 / 2));
    EXPECT_EQ(CountValue(ReadSamples(strRecording), 12345), 0);
}

TEST_F(AudioOutputTest, NewRateNeedsTwoSightingsAndMuteDropsWithoutCounting) {
    auto& capture = testsupport::DebugCapture::instance();
    CPlayer player;
    Step(player, AdtsFrame(k44100, 100), 44100);
    Step(player, AdtsFrame(k44100, 100), 44100);
    ASSERT_TRUE(player.IsAudioOpen());
    const auto mark = capture.mark();
    int nCalls = m_pDecodeCalls();

    // A rate 0 frame plays at the open rate and counts nothing.
    EXPECT_EQ(Step(player, AdtsFrame(k44100, 100), 0), 1);
    EXPECT_EQ(m_pDecodeCalls(), ++nCalls);
    EXPECT_EQ(player.SampleChangeCount(), 0);

    // Muted: dropped before decoding, whatever the rate, and the count stays.
    ASSERT_TRUE(player.SetMute(true));
    EXPECT_EQ(Step(player, AdtsFrame(k48000, 100), 48000), 0);
    EXPECT_EQ(player.SampleChangeCount(), 0);
    EXPECT_EQ(m_pDecodeCalls(), nCalls);
    EXPECT_EQ(capture.count("********sample changle\n", mark), 0);
    ASSERT_TRUE(player.SetMute(false));

    // The first 48,000 Hz frame stops playback; 44,100 Hz frames in between do not play.
    Step(player, AdtsFrame(k48000, 100), 48000);
    EXPECT_EQ(player.SampleChangeCount(), 1);
    Step(player, AdtsFrame(k44100, 100), 44100);
    Step(player, AdtsFrame(k44100, 100), 44100);
    EXPECT_EQ(player.SampleChangeCount(), 1);
    EXPECT_EQ(m_pDecodeCalls(), nCalls);

    // The second sighting reopens the output at 48,000 Hz and plays.
    RecordTo("second.raw");
    Step(player, AdtsFrame(k48000, 100), 48000);
    EXPECT_EQ(player.SampleChangeCount(), 0);
    EXPECT_TRUE(player.IsAudioOpen());
    EXPECT_EQ(capture.count(" 2--48000--16--4 \r\n", mark), 1);
    EXPECT_EQ(m_pDecodeCalls(), nCalls + 1);
}

// Frames arriving faster than real time: once more than a fifth of a second waits at the
// device it plays 6.25 % faster, so the same PCM takes fewer output samples, and nothing is
// dropped.
TEST_F(AudioOutputTest, FallingBehindPlaysFasterUntilTheQueueDrains) {
    const std::string strRecording = m_Dir.file("first.raw");
    CPlayer player;
    player.SetVolume(100);
    Step(player, AdtsFrame(k44100, 3000), 44100);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(Step(player, AdtsFrame(k44100, 3000), 44100), 1);
    // 40 frames of 1,024 stereo sample frames.
    const int nWritten = 40 * 1024 * 2;
    // Played out when the tone is followed by a quarter of a second of silence.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::vector<int16_t> samples;
    for (;;) {
        samples = ReadSamples(strRecording);
        size_t nLast = samples.size();
        while (nLast > 0 && samples[nLast - 1] == 0) --nLast;
        if (nLast > 0 && samples.size() - nLast > 44100 / 2) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(20ms);
    }
    const int nPlayed = CountValue(samples, 3000);
    EXPECT_LT(nPlayed, nWritten * 0.98);
    EXPECT_GT(nPlayed, nWritten * 0.92);
}

// An output open at 44,100 Hz stereo that plays what it is given, fed one frame at a time
// once no more than a few frames wait, as a source in real time does (so it never needs
// to catch up).
class PacedOutputTest : public AudioOutputTest {
protected:
    void SetUp() override {
        AudioOutputTest::SetUp();
        const uint8_t config[2] = {0x12, 0x10};
        ASSERT_EQ(m_Output.OpenDevice(FENWA_TYPE_AAC, 44100, 2, 16, 0xFF, 4, 176400, config, 2), 1);
        m_Output.SetStarted(true);
        m_Output.SetVolume(100);
    }

    int Write(const std::vector<uint8_t>& frame) {
        EXPECT_TRUE(testsupport::waitUntil([&] { return m_Output.QueuedFrames() < 4 * 1024; }, 10s));
        return m_Output.WriteFrame(frame.data() + 7, static_cast<int>(frame.size()) - 7);
    }

    const std::string m_strRecording = m_Dir.file("first.raw");
    CWaveOutDisplay m_Output;
};

// A frame the decoder rejects still had its time: it plays as silence as long as the frame
// before it, and the frames around it play whole.
TEST_F(PacedOutputTest, FrameThatDecodesToNothingPlaysAsSilenceOfItsLength) {
    for (int i = 0; i < 6; ++i) ASSERT_EQ(Write(AdtsFrame(k44100, 1000)), 1);
    // More than the decoder's output area: the test decoder rejects it.
    EXPECT_EQ(Write(AdtsFrame(k44100, 1500, FENWA_AUDIO_OUTPUT_SIZE / 4 + 1)), 0);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(Write(AdtsFrame(k44100, 2000)), 1);
    ASSERT_TRUE(WaitForSamples(m_strRecording, 2000, 6 * 1024 * 2));

    const auto samples = ReadSamples(m_strRecording);
    size_t nStart = 0;
    while (nStart < samples.size() && samples[nStart] != 1000) ++nStart;
    const std::vector<int16_t> expected = [] {
        std::vector<int16_t> v(6 * 2048, 1000);
        v.insert(v.end(), 2048, 0);
        v.insert(v.end(), 6 * 2048, 2000);
        return v;
    }();
    ASSERT_GE(samples.size(), nStart + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), samples.begin() + static_cast<long>(nStart)));
}

// The output reports the position of the sound leaving the device: never behind what the
// device has written out, never more than two device periods ahead of it, and at the end
// exactly what was played.
TEST_F(PacedOutputTest, ReportsThePositionOfTheSoundBeingPlayed) {
    const std::vector<uint8_t> frame = AdtsFrame(k44100, 700);
    constexpr int kFrames = 60;  // 1.4 s
    uint64_t nLastPlayed = 0;
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(Write(frame), 1);
        const int nOnDisk = CountValue(ReadSamples(m_strRecording), 700) / 2;
        const uint64_t nPlayed = m_Output.PlayedFrames();
        EXPECT_GE(nPlayed, static_cast<uint64_t>(nOnDisk));
        EXPECT_LE(nPlayed, static_cast<uint64_t>(nOnDisk) + 2 * 4096);
        EXPECT_GE(nPlayed, nLastPlayed);
        nLastPlayed = nPlayed;
    }
    ASSERT_TRUE(WaitForSamples(m_strRecording, 700, kFrames * 2048));
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_Output.QueuedFrames() == 0; }, 10s));
    EXPECT_EQ(m_Output.PlayedFrames(), static_cast<uint64_t>(kFrames) * 1024);
}

// The sound not yet heard: none while the output fills up; while it plays, what was written
// and not yet played plus at most the device's own buffer; none again once it ran dry.
TEST_F(PacedOutputTest, ReportsTheSoundNotYetHeardOnlyWhilePlaying) {
    EXPECT_EQ(m_Output.UnheardMilliseconds(), -1);
    const std::vector<uint8_t> frame = AdtsFrame(k44100, 700);
    constexpr int kFrames = 60;
    int nHeard = 0;
    for (int i = 1; i <= kFrames; ++i) {
        ASSERT_EQ(Write(frame), 1);
        const int nUnheard = m_Output.UnheardMilliseconds();
        const uint64_t nPlayed = m_Output.PlayedFrames();
        if (nUnheard < 0) continue;
        ++nHeard;
        const int64_t nWaiting = int64_t{i} * 1024 - static_cast<int64_t>(nPlayed);
        // Read one after the other while the device plays on: a device period of slack.
        EXPECT_GE(int64_t{nUnheard} * 44100 / 1000 + 1, nWaiting - 4096) << i;
        EXPECT_LE(int64_t{nUnheard} * 44100 / 1000, nWaiting + 4096) << i;
    }
    EXPECT_GT(nHeard, kFrames / 2);
    ASSERT_TRUE(WaitForSamples(m_strRecording, 700, kFrames * 2048));
    EXPECT_TRUE(testsupport::waitUntil([&] { return m_Output.UnheardMilliseconds() == -1; }, 10s));
    EXPECT_EQ(m_Output.FrameMicroseconds(), 1024 * 1000000 / 44100);
}

// An output that runs dry while frames keep coming (they come less evenly than its margin
// allows) holds more before it plays again: a step each time, up to the bound.
TEST_F(PacedOutputTest, RunningDryWhileFramesComeGrowsTheMargin) {
    const auto& capture = testsupport::DebugCapture::instance();
    const std::size_t nMark = capture.mark();
    const std::vector<uint8_t> frame = AdtsFrame(k44100, 700);
    constexpr int kSteps = (CWaveOutDisplay::MAX_PREFILL_MS - CWaveOutDisplay::PREFILL_MS) /
                           CWaveOutDisplay::PREFILL_STEP_MS;
    // Each frame (23 ms) comes only once the one before has played out.
    for (int i = 0; i <= kSteps + 1; ++i) {
        const uint64_t nBefore = m_Output.Underruns();
        ASSERT_EQ(Write(frame), 1);
        ASSERT_TRUE(testsupport::waitUntil([&] { return m_Output.Underruns() > nBefore; }, 10s)) << i;
    }
    ASSERT_EQ(Write(frame), 1);
    for (int nMs = CWaveOutDisplay::PREFILL_MS + CWaveOutDisplay::PREFILL_STEP_MS;
         nMs <= CWaveOutDisplay::MAX_PREFILL_MS + CWaveOutDisplay::PREFILL_STEP_MS;
         nMs += CWaveOutDisplay::PREFILL_STEP_MS) {
        EXPECT_EQ(capture.count("prefill now " + std::to_string(nMs) + " ms", nMark),
                  nMs <= CWaveOutDisplay::MAX_PREFILL_MS ? 1 : 0)
            << nMs;
    }
}

// An output about to run dry while it plays (its source a little slower than the device)
// plays slower until it holds enough again: frames written one at a time, each as the queue
// runs low, come out longer than they went in.
TEST_F(PacedOutputTest, RunningLowPlaysSlowerUntilItHoldsEnough) {
    const std::vector<uint8_t> frame = AdtsFrame(k44100, 900);
    constexpr int kStart = 4;  // 93 ms: past the prefill, the device plays
    constexpr int kLow = 40;
    for (int i = 0; i < kStart; ++i) ASSERT_EQ(Write(frame), 1);
    for (int i = 0; i < kLow; ++i) {
        // Less than a frame (23 ms) left: below the mark where the output slows down.
        ASSERT_TRUE(testsupport::waitUntil([&] { return m_Output.QueuedFrames() < 1024; }, 10s)) << i;
        ASSERT_EQ(Write(frame), 1);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_Output.UnheardMilliseconds() == -1; }, 10s));
    // Resampled, the samples are near the value rather than exactly it: count what sounds.
    const auto samples = ReadSamples(m_strRecording);
    const auto nPlayed = std::count_if(samples.begin(), samples.end(), [](int16_t v) { return v > 450; }) / 2;
    const int nWritten = (kStart + kLow) * 1024;
    // 3 % longer while it refills; at least 1 % of the low frames, should a write come only
    // after the device ran dry.
    EXPECT_GT(nPlayed, nWritten + kLow * 1024 / 100);
    EXPECT_LT(nPlayed, nWritten + kLow * 1024 * 4 / 100);
}

// Frame nIndex of a 440 Hz tone at 44,100 Hz, the same on both channels, its phase running on
// from the frame before.
std::vector<uint8_t> ToneFrame(int nIndex) {
    std::vector<uint8_t> frame = AdtsFrame(k44100, 0);
    for (int i = 0; i < 1024; ++i) {
        const double t = (nIndex * 1024.0 + i) / 44100.0;
        const auto nValue = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 440 * t)));
        for (int c = 0; c < 2; ++c) std::memcpy(frame.data() + 7 + (i * 2 + c) * 2, &nValue, 2);
    }
    return frame;
}

// At twice and at half the speed the tone lasts half and twice as many samples and stays at
// 440 Hz (as many zero crossings a second): it is stretched, not resampled. The speed set
// back to normal afterwards lets out what the stretching still held.
TEST_F(PacedOutputTest, StretchedToneKeepsItsPitch) {
    struct Case {
        int nTempo;
        const char* pFile;
    };
    for (const Case c : {Case{200, "fast.raw"}, Case{50, "slow.raw"}}) {
        SCOPED_TRACE(c.nTempo);
        m_Output.CloseDevice();
        const std::string strRecording = RecordTo(c.pFile);
        const uint8_t config[2] = {0x12, 0x10};
        ASSERT_EQ(m_Output.OpenDevice(FENWA_TYPE_AAC, 44100, 2, 16, 0xFF, 4, 176400, config, 2), 1);
        m_Output.SetStarted(true);
        ASSERT_TRUE(m_Output.SetTempo(c.nTempo));
        constexpr int kFrames = 43;  // a second of tone
        for (int i = 0; i < kFrames; ++i) ASSERT_EQ(Write(ToneFrame(i)), 1);
        ASSERT_TRUE(m_Output.SetTempo(100));
        for (int i = 0; i < 12; ++i) ASSERT_EQ(Write(AdtsFrame(k44100, 0)), 1);
        ASSERT_TRUE(testsupport::waitUntil([&] { return m_Output.UnheardMilliseconds() == -1; }, 10s));

        const auto samples = ReadSamples(strRecording);
        std::vector<int16_t> left;
        for (size_t i = 0; i < samples.size(); i += 2) left.push_back(samples[i]);
        const auto loud = [](int16_t s) { return std::abs(s) > 1000; };
        const auto first = std::find_if(left.begin(), left.end(), loud);
        const auto last = std::find_if(left.rbegin(), left.rend(), loud).base();
        ASSERT_LT(first, last);
        const double nLength = static_cast<double>(last - first);
        const double nExpected = kFrames * 1024.0 * 100 / c.nTempo;
        EXPECT_NEAR(nLength, nExpected, nExpected * 0.03);
        int nCrossings = 0;
        for (auto it = first + 1; it < last; ++it) nCrossings += (*(it - 1) < 0) != (*it < 0);
        EXPECT_NEAR(nCrossings / 2.0 / (nLength / 44100), 440.0, 440 * 0.02);
    }
    EXPECT_FALSE(m_Output.SetTempo(49));
    EXPECT_FALSE(m_Output.SetTempo(201));
}

TEST_F(AudioOutputTest, FramesWithoutPayloadNeverReachTheDecoder) {
    CPlayer player;
    Step(player, AdtsFrame(k44100, 1), 44100);
    Step(player, AdtsFrame(k44100, 1), 44100);
    ASSERT_TRUE(player.IsAudioOpen());
    const int nCalls = m_pDecodeCalls();
    const uint8_t shortFrames[][7] = {{0xFF, 0xF1, 0x50, 0x80, 0x00, 0x1F, 0xFC}, {0xFF, 0xF1, 0x50, 0, 0, 0, 0}};
    EXPECT_EQ(player.AudioStep(shortFrames[0], 7, 44100, 16, 2), 0);
    EXPECT_EQ(player.AudioStep(shortFrames[1], 3, 44100, 16, 2), 0);
    EXPECT_EQ(m_pDecodeCalls(), nCalls);
}

TEST_F(AudioOutputTest, OutputThatCannotOpenLeavesTheAudioClosedWithItsLines) {
    auto& capture = testsupport::DebugCapture::instance();
    const auto mark = capture.mark();
    setenv("SDL_DISKAUDIOFILE", "/nonexistent-folder/out.raw", 1);
    CPlayer player;
    Step(player, AdtsFrame(k44100, 1), 44100);
    EXPECT_EQ(Step(player, AdtsFrame(k44100, 1), 44100), 0);
    EXPECT_FALSE(player.IsAudioOpen());
    EXPECT_EQ(capture.count("Audio device init failed 3 ++++", mark), 1);
    EXPECT_EQ(capture.count("Audio device init failed ++++", mark), 1);
    // The same rate is not retried.
    EXPECT_EQ(Step(player, AdtsFrame(k44100, 1), 44100), 0);
    EXPECT_EQ(capture.count("Audio device init failed 3 ++++", mark), 1);
    EXPECT_FALSE(player.SetMute(true));
}

TEST_F(AudioOutputTest, NoPluginForAacGivesLineOne) {
    auto& capture = testsupport::DebugCapture::instance();
    testsupport::TempDir empty;
    setenv("OMBRIX_PLUGIN_DIR", empty.path().c_str(), 1);
    const auto mark = capture.mark();
    CWaveOutDisplay output;
    const uint8_t config[2] = {0x12, 0x10};
    EXPECT_EQ(output.OpenDevice(FENWA_TYPE_AAC, 44100, 2, 16, 0xFF, 4, 176400, config, 2), 0);
    EXPECT_FALSE(output.IsOpen());
    EXPECT_EQ(capture.count("Audio device init failed 1 ++++", mark), 1);
    const uint8_t frame[4] = {1, 2, 3, 4};
    EXPECT_EQ(output.WriteFrame(frame, 4), 0);
}

}  // namespace
