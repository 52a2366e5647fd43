// What a listener hears, read from SDL's disk driver output of the running player: a steady
// tone without holes, live and from a local course, and beeps between stretches of digital
// silence that come out whole, one second of sound apart.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/PlayerDesktop.h"
#include "tests/support/CourseFolder.h"
#include "tests/support/MediaClips.h"
#include "tests/support/MediaServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

using e2e::kLimit;
using e2e::PlayerDesktop;
using testsupport::waitUntil;

namespace {

constexpr std::size_t kRate = 48000;  // what the player's output plays at for these clips
// A hole: this many sample frames of zeros in a row (half a millisecond).
constexpr std::size_t kHoleFrames = 24;

bool Silent(const std::vector<std::int16_t>& samples, std::size_t nFrame) {
    return samples[2 * nFrame] == 0 && samples[2 * nFrame + 1] == 0;
}

bool Loud(const std::vector<std::int16_t>& samples, std::size_t nFrame) {
    return std::abs(samples[2 * nFrame]) > 1000;
}

// The first sample frame of sound that is not silence, or the frame count when none is.
std::size_t FirstSound(const std::vector<std::int16_t>& samples) {
    std::size_t nFrame = 0;
    while (nFrame < samples.size() / 2 && Silent(samples, nFrame)) ++nFrame;
    return nFrame;
}

// Where runs of kHoleFrames or more silent frames start within [nFrom, nTo).
std::vector<std::size_t> Holes(const std::vector<std::int16_t>& samples, std::size_t nFrom, std::size_t nTo) {
    std::vector<std::size_t> holes;
    std::size_t nRun = 0;
    for (std::size_t f = nFrom; f < nTo; ++f) {
        nRun = Silent(samples, f) ? nRun + 1 : 0;
        if (nRun == kHoleFrames) holes.push_back(f + 1 - kHoleFrames);
    }
    return holes;
}

struct Beep {
    std::size_t nStart = 0;  // first loud frame
    std::size_t nEnd = 0;    // after the last loud frame before the next half second of quiet
};

// Beeps: loud frames after at least half a second without one.
std::vector<Beep> Beeps(const std::vector<std::int16_t>& samples) {
    std::vector<Beep> beeps;
    std::size_t nQuiet = kRate;
    for (std::size_t f = 0; f < samples.size() / 2; ++f) {
        if (!Loud(samples, f)) {
            ++nQuiet;
            continue;
        }
        if (nQuiet >= kRate / 2) beeps.push_back({f, f});
        beeps.back().nEnd = f + 1;
        nQuiet = 0;
    }
    return beeps;
}

class SoundTest : public ::testing::Test {
protected:
    // Waits until the recording holds nSeconds of sound after its first sound. The recording
    // is read whole only when its size says it may be long enough: reading it every few
    // milliseconds would take the time the player needs.
    bool WaitForSeconds(std::size_t nSeconds) {
        std::size_t nNeeded = nSeconds * kRate * 4;
        return waitUntil(
            [&] {
                if (desktop_.soundBytes() < nNeeded) return false;
                const auto samples = desktop_.soundSamples();
                const std::size_t nFirst = FirstSound(samples);
                nNeeded = (nFirst + nSeconds * kRate) * 4;
                return samples.size() * 2 >= nNeeded;
            },
            kLimit);
    }

    PlayerDesktop desktop_;
    testsupport::TempDir courseDir_;
};

struct ToneCase {
    const char* name;
    bool bLive;
};

class SteadyTone : public SoundTest, public ::testing::WithParamInterface<ToneCase> {};

// Six seconds of a steady tone, from the third second on: not one hole.
TEST_P(SteadyTone, HasNoHoleOfSilenceInside) {
    testsupport::ClipSpec spec;
    spec.seconds = 20;
    spec.toneHz = 440;
    std::unique_ptr<testsupport::MediaServerProcess> server;
    std::string command;
    if (GetParam().bLive) {
        // The server's recordings: AAC-LC at 24000 Hz, which the decoder plays at 48000 Hz.
        spec.audioRate = 24000;
        testsupport::MediaServerConfig config;
        config.liveMedia = testsupport::makeClip(spec);
        server = std::make_unique<testsupport::MediaServerProcess>(config);
        command = "1#" + server->address() + "#1024#x#1";
    } else {
        command = testsupport::makeCourse(courseDir_.path(), {{testsupport::makeClip(spec), 20}});
    }
    auto player = desktop_.start({command});
    ASSERT_TRUE(WaitForSeconds(8)) << desktop_.soundBytes() << " bytes\n" << desktop_.program().log();
    const auto samples = desktop_.soundSamples();
    const std::size_t nFirst = FirstSound(samples);
    const auto holes = Holes(samples, nFirst + 2 * kRate, nFirst + 8 * kRate);
    EXPECT_TRUE(holes.empty()) << holes.size() << " holes, the first " << (holes.empty() ? 0 : holes[0] - nFirst)
                               << " frames into the sound";
}

INSTANTIATE_TEST_SUITE_P(Sources, SteadyTone,
                         ::testing::Values(ToneCase{"LocalCourse", false}, ToneCase{"Live", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A course whose sound is a 50 ms beep a second and digital silence between (the encoder
// makes its shortest frames of it): every beep is written whole and once, a second of sound
// after the one before (less only while the output catches up), however the silent frames
// are carried.
TEST_F(SoundTest, BeepsBetweenDigitalSilenceComeOneSecondOfSoundApart) {
    testsupport::ClipSpec spec;
    spec.seconds = 12;
    spec.extra = "-af \"aeval=exprs='if(lt(mod(t,1),0.05),val(0),0)':c=same\"";
    const std::string course = testsupport::makeCourse(courseDir_.path(), {{testsupport::makeClip(spec), 12}});
    auto player = desktop_.start({course});
    ASSERT_TRUE(WaitForSeconds(10)) << desktop_.soundBytes() << " bytes\n" << desktop_.program().log();
    const auto beeps = Beeps(desktop_.soundSamples());
    ASSERT_GE(beeps.size(), 9u);
    // The first beep loses the stream's first frame (it only announces the sample rate), and
    // the last one may still be under way.
    for (std::size_t i = 1; i + 1 < beeps.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(beeps[i].nEnd - beeps[i].nStart), kRate / 20.0, kRate / 200.0)
            << "beep " << i << " is not 50 ms of sound";
        // A second of sound, or less where the output played faster to catch up (6.25 %), or
        // more where it played slower not to run dry (3 %).
        if (i > 1) {
            const double nSpacing = static_cast<double>(beeps[i].nStart - beeps[i - 1].nStart);
            EXPECT_LE(nSpacing, kRate / 0.97 + kRate / 1000.0) << "beep " << i << " comes late";
            EXPECT_GE(nSpacing, kRate / 1.0625 - kRate / 1000.0) << "beep " << i << " comes early";
        }
    }
}

}  // namespace
