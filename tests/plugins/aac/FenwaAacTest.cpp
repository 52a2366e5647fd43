// Fenwa_aac loaded by path as the engine loads it, decoding the raw AAC frames of real
// tracks through its four exports.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/plugins/support/FenwaPlugin.h"
#include "tests/plugins/support/ReferenceDecoder.h"
#include "tests/support/MediaClips.h"
#include "tests/support/MediaPackets.h"

namespace {

using plugintest::FenwaPlugin;
using testsupport::StreamPackets;

StreamPackets aacTrack(int rate, int channels, double seconds = 2.0) {
    testsupport::ClipSpec spec;
    spec.video = false;
    spec.audioRate = rate;
    spec.audioChannels = channels;
    spec.seconds = seconds;
    return testsupport::readStreamPackets(testsupport::makeClip(spec), false);
}

class AacPluginTest : public ::testing::Test {
protected:
    FenwaPlugin plugin{"Fenwa_aac.so"};

    FenwaDecoder open(int rate, const std::vector<uint8_t>& config) {
        const FenwaSoundFormat format = plugintest::soundFormat(rate);
        return plugin.mediaInit(FENWA_TYPE_AAC, &format, config.data(), static_cast<int32_t>(config.size()));
    }

    // A frame as the engine hands it over (nothing after it), into the engine's area.
    int decodeOne(FenwaDecoder decoder, const std::vector<uint8_t>& frame, std::vector<uint8_t>& output,
                  int32_t& length) {
        const std::vector<uint8_t> input(frame);
        length = 0;
        return plugin.startDecode(decoder, input.data(), static_cast<int32_t>(input.size()), output.data(), &length);
    }
};

TEST_F(AacPluginTest, AcceptsExactlyAac) {
    const struct {
        uint32_t type;
        int accepted;
    } cases[] = {{FENWA_TYPE_AAC, 1}, {FENWA_TYPE_H264, 0}, {FENWA_TYPE_WMA, 0}, {FENWA_TYPE_NONE, 0},
                 {FENWA_FOURCC('0', 'a', 'a', 'c'), 0}};
    for (const auto& c : cases) EXPECT_EQ(plugin.isRightMediaType(c.type), c.accepted) << std::hex << c.type;
}

TEST_F(AacPluginTest, RefusesUnusableSetUps) {
    const FenwaSoundFormat format = plugintest::soundFormat(44100);
    const uint8_t lc44100Stereo[2] = {0x12, 0x10};
    const uint8_t reservedObjectType[2] = {0xF8, 0x10};
    const struct {
        const char* name;
        uint32_t type;
        const FenwaSoundFormat* format;
        const uint8_t* config;
        int32_t length;
    } cases[] = {
        {"the priming call", FENWA_TYPE_NONE, nullptr, nullptr, 0},
        {"a code of another plug-in", FENWA_TYPE_H264, &format, lc44100Stereo, 2},
        {"no sound format record", FENWA_TYPE_AAC, nullptr, lc44100Stereo, 2},
        {"no configuration bytes", FENWA_TYPE_AAC, &format, nullptr, 0},
        {"configuration length 0", FENWA_TYPE_AAC, &format, lc44100Stereo, 0},
        {"a length without bytes", FENWA_TYPE_AAC, &format, nullptr, 2},
        {"configuration FAAD2 refuses", FENWA_TYPE_AAC, &format, reservedObjectType, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plugin.mediaInit(c.type, c.format, c.config, c.length), nullptr) << c.name;
}

TEST_F(AacPluginTest, NullAndReleasedHandlesAreRefused) {
    std::vector<uint8_t> frame(64, 0), output(FENWA_AUDIO_OUTPUT_SIZE);
    int32_t length = 0;
    EXPECT_EQ(plugin.startDecode(nullptr, frame.data(), 64, output.data(), &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(plugin.releaseDecoder(nullptr), 0);

    FenwaDecoder decoder = open(44100, {0x12, 0x10});
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(plugin.releaseDecoder(decoder), 1);
    EXPECT_EQ(plugin.startDecode(decoder, frame.data(), 64, output.data(), &length), 0);
    EXPECT_EQ(plugin.releaseDecoder(decoder), 0);
}

struct TrackCase {
    const char* name;
    int rate;
    int channels;
    std::vector<uint8_t> config;  // empty: the two bytes the engine builds from an ADTS header
    bool wholeConfig;             // the track's whole AudioSpecificConfig instead
    int32_t frameBytes;           // every frame after the first
    int outputRate;               // what FAAD2 plays the track at
    int outputChannels;
};

void PrintTo(const TrackCase& c, std::ostream* os) { *os << c.name; }

class AacTrackTest : public AacPluginTest, public ::testing::WithParamInterface<TrackCase> {};

TEST_P(AacTrackTest, EveryFrameDecodesToTheTone) {
    const TrackCase& c = GetParam();
    const StreamPackets track = aacTrack(c.rate, c.channels);
    // The first two bytes of an AudioSpecificConfig are what an ADTS header carries: object
    // type, rate index and channels.
    ASSERT_GE(track.extradata.size(), 2u);
    const std::vector<uint8_t> config = c.wholeConfig    ? track.extradata
                                        : c.config.empty() ? std::vector<uint8_t>(track.extradata.begin(), track.extradata.begin() + 2)
                                                           : c.config;
    FenwaDecoder decoder = open(c.rate, config);
    ASSERT_NE(decoder, nullptr);

    std::vector<uint8_t> output(FENWA_AUDIO_OUTPUT_SIZE);
    std::vector<int16_t> pcm;
    for (size_t i = 0; i < track.packets.size(); ++i) {
        int32_t length = -1;
        ASSERT_EQ(decodeOne(decoder, track.packets[i], output, length), 1) << "frame " << i;
        // FAAD2 answers the first frame with no samples.
        ASSERT_EQ(length, i == 0 ? 0 : c.frameBytes) << "frame " << i;
        const auto* samples = reinterpret_cast<const int16_t*>(output.data());
        pcm.insert(pcm.end(), samples, samples + length / 2);
    }
    EXPECT_EQ(plugin.releaseDecoder(decoder), 1);
    EXPECT_NEAR(plugintest::toneFrequency(pcm, c.outputChannels, c.outputRate), 1000.0, 5.0);
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, AacTrackTest,
    ::testing::Values(TrackCase{"Stereo44100", 44100, 2, {}, false, 4096, 44100, 2},
                      TrackCase{"Stereo48000", 48000, 2, {}, false, 4096, 48000, 2},
                      // FAAD2 gives mono as two channels (its parametric-stereo upmix).
                      TrackCase{"Mono44100", 44100, 1, {}, false, 4096, 44100, 2},
                      // FAAD2 doubles AAC-LC at 24000 Hz and below (implicit SBR).
                      TrackCase{"Stereo24000Upsampled", 24000, 2, {}, false, 8192, 48000, 2},
                      TrackCase{"Mono22050Upsampled", 22050, 1, {}, false, 8192, 44100, 2},
                      // Five configuration bytes with explicit SBR signalling (sync extension
                      // 0x2B7, extension rate 48000 Hz).
                      TrackCase{"FiveBytesWithSbr", 24000, 2, {0x13, 0x10, 0x56, 0xE5, 0x98}, false, 8192, 48000, 2},
                      // The MP4 track's own five bytes, which say there is no SBR.
                      TrackCase{"FiveBytesWithoutSbr", 24000, 2, {}, true, 4096, 24000, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AacPluginTest, CorruptFrameFailsAndTheNextGoodOneDecodes) {
    const StreamPackets track = aacTrack(44100, 2, 0.5);
    FenwaDecoder decoder = open(44100, track.extradata);
    ASSERT_NE(decoder, nullptr);
    std::vector<uint8_t> output(FENWA_AUDIO_OUTPUT_SIZE);
    int32_t length = 0;
    for (size_t i = 0; i < 4; ++i) ASSERT_EQ(decodeOne(decoder, track.packets[i], output, length), 1);

    const std::vector<std::vector<uint8_t>> corrupt = {std::vector<uint8_t>(200, 0xFF), {0xE0}};
    for (const auto& frame : corrupt) {
        EXPECT_EQ(decodeOne(decoder, frame, output, length), 0);
        EXPECT_EQ(length, 0);
        EXPECT_EQ(decodeOne(decoder, track.packets[4], output, length), 1);
        EXPECT_EQ(length, 4096);
    }
    EXPECT_EQ(plugin.releaseDecoder(decoder), 1);
}

}  // namespace
