// Fenwa_avcodec loaded by path as the engine loads it, driven through its four exports on
// real clips and compared with what libavcodec itself makes of the same packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <cstring>
#include <string>
#include <vector>

#include "tests/plugins/support/FenwaPlugin.h"
#include "tests/plugins/support/ReferenceDecoder.h"
#include "tests/support/MediaClips.h"
#include "tests/support/MediaPackets.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace {

using plugintest::FenwaPlugin;
using testsupport::StreamPackets;

// H.264 NAL unit types for the sequence parameter set and the picture parameter set.
const int kNalSps = 7;
const int kNalPps = 8;

// Bytes in one 4:2:0 picture: a full luma plane plus two chroma planes at half width and half
// height, both rounded down. For 641 x 481 that is 308321 + 2 * 320 * 240 = 461921. For 320 x 240
// it is 115200.
int64_t packedSize(int width, int height) {
    return int64_t{width} * height + 2 * int64_t{width / 2} * (height / 2);
}

class AvcodecPluginTest : public ::testing::Test {
protected:
    FenwaPlugin plugin{"Fenwa_avcodec.so"};

    // Builds a picture format of the given size. The configuration bytes default to none.
    FenwaDecoder openVideo(uint32_t type, int width, int height, const uint8_t* config = nullptr,
                           int32_t configLength = 0) {
        const FenwaPictureFormat format = plugintest::pictureFormat(width, height);
        return plugin.mediaInit(type, &format, config, configLength);
    }

    // One frame as the engine hands it over: a copy followed by eight zero bytes.
    int decodeOne(FenwaDecoder decoder, const std::vector<uint8_t>& frame, std::vector<uint8_t>& output,
                  int32_t& outputLength) {
        // The padding goes after a copy, so the caller's vector is never grown.
        std::vector<uint8_t> input(frame);
        input.resize(frame.size() + FENWA_INPUT_PADDING, 0);
        outputLength = 0;
        // The length passed counts only the frame, not the padding behind it.
        return plugin.startDecode(decoder, input.data(), static_cast<int32_t>(frame.size()), output.data(),
                                  &outputLength);
    }

    // Every packet through the plug-in into an output area of exactly one picture (so a
    // write beyond it is caught); the checksums of the pictures in the order they came.
    std::vector<size_t> decodeAll(FenwaDecoder decoder, const std::vector<std::vector<uint8_t>>& packets,
                                  int width, int height, int64_t size = 0) {
        // A size of 0 means one packed picture at the given width and height.
        if (size == 0) size = packedSize(width, height);
        std::vector<uint8_t> output(size);
        std::vector<size_t> checksums;
        for (size_t i = 0; i < packets.size(); ++i) {
            int32_t length = 0;
            EXPECT_EQ(decodeOne(decoder, packets[i], output, length), 1) << "packet " << i;
            // A call that returns 1 but gives no picture is allowed. For example, a picture held
            // back for reordering yields no checksum.
            if (length == 0) continue;
            // Any picture that does come out must fill the area exactly.
            EXPECT_EQ(length, size) << "packet " << i;
            checksums.push_back(plugintest::pictureChecksum(output.data(), output.size()));
        }
        return checksums;
    }
};

// The plug-in's pictures are libavcodec's, in the same order; only pictures still held for
// reordering when the packets run out may be missing at the end.
void expectSamePictures(const std::vector<size_t>& plugin, const std::vector<size_t>& reference,
                        size_t packetCount, size_t maxHeldBack) {
    // The plug-in may never give more pictures than libavcodec does.
    ASSERT_LE(plugin.size(), reference.size());
    // At most maxHeldBack pictures may be missing against the packet count. The element-wise check
    // then requires identical checksums in identical order.
    EXPECT_GE(plugin.size() + maxHeldBack, packetCount);
    for (size_t i = 0; i < plugin.size(); ++i) ASSERT_EQ(plugin[i], reference[i]) << "picture " << i;
}

// Accepts exactly eight codes. Close misses are refused: the lower-case form, the byte-reversed
// value, the AAC code, NONE and all ones.
TEST_F(AvcodecPluginTest, AcceptsItsEightCodesOnly) {
    const struct {
        uint32_t type;
        int accepted;
    } cases[] = {
        {FENWA_TYPE_H264, 1}, {FENWA_TYPE_WMV3, 1}, {FENWA_TYPE_RWMV, 1}, {FENWA_TYPE_DIVX, 1},
        {FENWA_TYPE_MPEG, 1}, {FENWA_TYPE_XVID, 1}, {FENWA_TYPE_WMV2, 1}, {FENWA_TYPE_WMA, 1},
        {FENWA_TYPE_AAC, 0},  {FENWA_TYPE_NONE, 0}, {FENWA_FOURCC('h', '2', '6', '4'), 0},
        {0x48323634u, 0} /* "H264" with its bytes reversed */, {0xFFFFFFFFu, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(plugin.isRightMediaType(c.type), c.accepted) << std::hex << c.type;
}

// A priming call returns null and leaves the plug-in able to open decoders afterwards.
TEST_F(AvcodecPluginTest, PrimingReturnsNullAndLaterDecodersOpen) {
    EXPECT_EQ(plugin.mediaInit(FENWA_TYPE_NONE, nullptr, nullptr, 0), nullptr);
    FenwaDecoder decoder = openVideo(FENWA_TYPE_H264, 1280, 720);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(plugin.releaseDecoder(decoder), 1);
}

// A null handle and an already released handle are both refused with 0, and the output length
// stays 0. A second release of the same handle also returns 0.
TEST_F(AvcodecPluginTest, NullAndReleasedHandlesAreRefused) {
    std::vector<uint8_t> frame(64, 0), output(packedSize(320, 240));
    int32_t length = 0;
    EXPECT_EQ(plugin.startDecode(nullptr, frame.data(), 64, output.data(), &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(plugin.releaseDecoder(nullptr), 0);

    FenwaDecoder decoder = openVideo(FENWA_TYPE_H264, 320, 240);
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(plugin.releaseDecoder(decoder), 1);
    EXPECT_EQ(plugin.startDecode(decoder, frame.data(), 64, output.data(), &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(plugin.releaseDecoder(decoder), 0);
}

// Each case must give null. The five bytes are the access unit delimiter used again further down.
// In the last case they go with a type this plug-in does not handle.
TEST_F(AvcodecPluginTest, RefusesUnusableSetUps) {
    const uint8_t config[5] = {0, 0, 1, 9, 0xF0};
    const struct {
        const char* name;
        uint32_t type;
        bool withFormat;
        int width, height;
        const uint8_t* config;
        int32_t configLength;
    } cases[] = {
        {"no picture format record", FENWA_TYPE_H264, false, 0, 0, nullptr, 0},
        {"zero width", FENWA_TYPE_H264, true, 0, 480, nullptr, 0},
        {"negative height", FENWA_TYPE_H264, true, 640, -480, nullptr, 0},
        {"wider than the engine's areas go", FENWA_TYPE_H264, true, FENWA_VIDEO_MAX_SIDE + 1, 64, nullptr, 0},
        {"configuration length without bytes", FENWA_TYPE_H264, true, 640, 480, nullptr, 5},
        {"a code of another plug-in", FENWA_TYPE_AAC, true, 640, 480, config, 5},
    };
    // The format is built for every case but passed only when withFormat is set, so the first case
    // hands over a null pointer.
    for (const auto& c : cases) {
        const FenwaPictureFormat format = plugintest::pictureFormat(c.width, c.height);
        EXPECT_EQ(plugin.mediaInit(c.type, c.withFormat ? &format : nullptr, c.config, c.configLength), nullptr)
            << c.name;
    }
}

// A refused open is retried rather than failing at once. The elapsed time must reach at least 10 +
// 9 * 20 = 190 ms.
TEST_F(AvcodecPluginTest, OpeningThatLibavcodecRefusesIsTriedTenTimes) {
    // The WMV 9 decoder cannot open without the stream's sequence header.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(openVideo(FENWA_TYPE_WMV3, 320, 240), nullptr);
    // The wait before the look-up and nine waits of 20 ms between the attempts.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10 + 9 * 20));
}

// One H.264 clip and the decoder instance opened for it. The instance size may differ from the
// clip's size.
struct ClipCase {
    const char* name;
    testsupport::ClipSpec spec;
    int width, height;      // the instance's size
    int32_t pictureBytes;   // each output picture
    int decodedHeight;      // what libavcodec gives at the coded size
};

// Builds a video clip spec with the given size, length, profile, B-frame count and slice count,
// and sets audioRate to 0.
testsupport::ClipSpec clip(int width, int height, double seconds, const char* profile, int bframes, int slices = 1) {
    testsupport::ClipSpec spec;
    spec.width = width;
    spec.height = height;
    spec.seconds = seconds;
    spec.profile = profile;
    spec.bframes = bframes;
    spec.slices = slices;
    spec.audioRate = 0;
    return spec;
}

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

class AvcodecClipTest : public AvcodecPluginTest, public ::testing::WithParamInterface<ClipCase> {};

// libavcodec decodes the same packets at the instance size to give the reference. Its decoded
// height is checked first, so a case also records whether the coded size is what comes out.
TEST_P(AvcodecClipTest, EveryAccessUnitDecodesToLibavcodecsPictures) {
    const ClipCase& c = GetParam();
    const StreamPackets stream = testsupport::readStreamPackets(testsupport::makeClip(c.spec), true);
    const plugintest::ReferencePictures reference = plugintest::referencePictures(stream, {}, c.width, c.height);
    EXPECT_EQ(reference.decodedHeight, c.decodedHeight);

    FenwaDecoder decoder = openVideo(FENWA_TYPE_H264, c.width, c.height);
    ASSERT_NE(decoder, nullptr);
    const std::vector<size_t> pictures = decodeAll(decoder, stream.packets, c.width, c.height, c.pictureBytes);
    EXPECT_EQ(plugin.releaseDecoder(decoder), 1);
    // Each B-frame can hold one more picture back at the end, so up to bframes + 1 may be missing.
    expectSamePictures(pictures, reference.checksums, stream.packets.size(), c.spec.bframes + 1);
}

// Picture bytes follow packedSize. 1920 x 1088 gives 2088960 + 2 * 960 * 544 = 3133440, and 640 x
// 480 gives 460800.
INSTANTIATE_TEST_SUITE_P(
    Clips, AvcodecClipTest,
    ::testing::Values(
        // 1,382,400-byte pictures, every one of a 10 s clip.
        ClipCase{"Baseline720pTenSeconds", clip(1280, 720, 10.0, "baseline", 0), 1280, 720, 1382400, 720},
        // The coded size 1920 x 1088: full pictures, the last rows decoded, not green.
        ClipCase{"High1080pWithBFramesAtCodedSize", clip(1920, 1080, 2.0, "high", 3), 1920, 1088, 3133440, 1088},
        // 461,921 bytes; the extra column and row black, nothing read outside the planes.
        ClipCase{"LargerOddInstance641x481", clip(640, 480, 2.0, "high", 2), 641, 481, 461921, 480},
        ClipCase{"SmallerInstanceGetsTheTopLeft", clip(640, 480, 1.0, "main", 1), 320, 240, 115200, 480},
        ClipCase{"FourSlicesAPicture", clip(640, 480, 1.0, "baseline", 0, 4), 640, 480, 460800, 480}),
    [](const auto& info) { return std::string(info.param.name); });

// At the end of a stream the flush gives out the pictures held back for reordering, one a
// call, until a call gives none; the same decoder then takes the stream again from its start.
TEST_F(AvcodecPluginTest, FlushGivesTheHeldPicturesAndTheDecoderTakesANewStream) {
    // The flush export is looked up apart from the other four and may be null, so its presence is
    // checked before use.
    ASSERT_NE(plugin.flushDecode, nullptr);
    const StreamPackets stream = testsupport::readStreamPackets(testsupport::makeClip(clip(320, 240, 1.0, "high", 2)), true);
    const plugintest::ReferencePictures reference = plugintest::referencePictures(stream, {}, 320, 240);
    FenwaDecoder decoder = openVideo(FENWA_TYPE_H264, 320, 240);
    ASSERT_NE(decoder, nullptr);
    // The second pass sends the same stream to the same decoder after the first pass's flush, so
    // the flush must leave it ready for a new start.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<size_t> pictures = decodeAll(decoder, stream.packets, 320, 240);
        // With two B-frames, some pictures are still held when the packets run out.
        EXPECT_LT(pictures.size(), stream.packets.size()) << "pass " << pass;
        std::vector<uint8_t> output(packedSize(320, 240));
        // The length starts at -1 so the loop is entered. It ends on the first call that gives no
        // picture.
        for (int32_t length = -1; length != 0;) {
            length = 0;
            ASSERT_EQ(plugin.flushDecode(decoder, output.data(), &length), 1);
            if (length == 0) break;
            EXPECT_EQ(length, packedSize(320, 240));
            pictures.push_back(plugintest::pictureChecksum(output.data(), output.size()));
        }
        // Once the held pictures are flushed, the list must equal the reference exactly, with one
        // picture per packet.
        EXPECT_EQ(pictures, reference.checksums) << "pass " << pass;
        EXPECT_EQ(pictures.size(), stream.packets.size()) << "pass " << pass;
    }
    EXPECT_EQ(plugin.releaseDecoder(decoder), 1);
}

TEST_F(AvcodecPluginTest, ParameterSetsAloneGiveNoPicture) {
    const StreamPackets stream = testsupport::readStreamPackets(testsupport::makeClip(clip(320, 240, 0.4, "baseline", 0)), true);
    // Keeps only the SPS and PPS from the first packet. The assertion checks that nothing else
    // survived.
    const std::vector<uint8_t> parameterSets = testsupport::keepNalUnits(stream.packets[0], {kNalSps, kNalPps});
    ASSERT_EQ(testsupport::nalUnitTypes(parameterSets), (std::vector<int>{kNalSps, kNalPps}));

    FenwaDecoder decoder = openVideo(FENWA_TYPE_H264, 320, 240);
    ASSERT_NE(decoder, nullptr);
    std::vector<uint8_t> output(packedSize(320, 240));
    int32_t length = 0;
    // Parameter sets alone are accepted with 1 but give no picture. The whole first packet then
    // gives a full picture, as a baseline clip has no reordering.
    EXPECT_EQ(decodeOne(decoder, parameterSets, output, length), 1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(decodeOne(decoder, stream.packets[0], output, length), 1);
    EXPECT_EQ(length, packedSize(320, 240));
    EXPECT_EQ(plugin.releaseDecoder(decoder), 1);
}

// Two damaged packets come before the real stream. Each must be passed over without ending the
// decoder, and the stream's pictures must still match libavcodec's.
TEST_F(AvcodecPluginTest, DamagedAccessUnitsAreSkippedAndDecodingGoesOn) {
    const StreamPackets stream = testsupport::readStreamPackets(testsupport::makeClip(clip(320, 240, 1.0, "main", 1)), true);
    const plugintest::ReferencePictures reference = plugintest::referencePictures(stream, {}, 320, 240);
    FenwaDecoder decoder = openVideo(FENWA_TYPE_H264, 320, 240);
    ASSERT_NE(decoder, nullptr);

    // An IDR slice before any parameter set, and bytes that are no NAL unit at all.
    std::vector<std::vector<uint8_t>> packets = {{0, 0, 0, 1, 0x65, 0x88, 0x84, 0xFF, 0xFF, 0x00, 0x13},
                                                 std::vector<uint8_t>(300, 0xA5)};
    packets.insert(packets.end(), stream.packets.begin(), stream.packets.end());
    const std::vector<size_t> pictures = decodeAll(decoder, packets, 320, 240);
    EXPECT_EQ(plugin.releaseDecoder(decoder), 1);
    // Two pictures may be missing at the end, one more than the clip's single B-frame.
    expectSamePictures(pictures, reference.checksums, stream.packets.size(), 2);
}

// Each case opens with different configuration bytes and runs a stream through the decoder.
TEST_F(AvcodecPluginTest, ConfigurationBytesAreCopiedAndUsed) {
    const StreamPackets stream = testsupport::readStreamPackets(testsupport::makeClip(clip(320, 240, 1.0, "high", 2)), true);
    const plugintest::ReferencePictures reference = plugintest::referencePictures(stream, {}, 320, 240);
    std::vector<std::vector<uint8_t>> withoutParameterSets;
    for (const auto& packet : stream.packets) {
        // Keeps only NAL types 1, 5 and 6 (non-IDR slices, IDR slices and SEI), so every parameter
        // set is removed from the stream.
        withoutParameterSets.push_back(testsupport::keepNalUnits(packet, {1, 5, 6}));
    }
    const struct {
        const char* name;
        std::vector<uint8_t> config;
        int32_t length;
        const std::vector<std::vector<uint8_t>>& packets;
    } cases[] = {
        {"length 0 with bytes behind the pointer", {0, 0, 1, 9, 0xF0}, 0, stream.packets},
        {"5 bytes: an access unit delimiter", {0, 0, 1, 9, 0xF0}, 5, stream.packets},
        {"the parameter sets, absent from the stream",
         testsupport::keepNalUnits(stream.packets[0], {kNalSps, kNalPps}), -1, withoutParameterSets},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> config = c.config;
        // A length of -1 in a case stands for the configuration's whole size.
        const int32_t length = c.length < 0 ? static_cast<int32_t>(config.size()) : c.length;
        FenwaDecoder decoder = openVideo(FENWA_TYPE_H264, 320, 240, config.data(), length);
        ASSERT_NE(decoder, nullptr);
        // The caller's bytes are its own again once MediaInit has returned.
        std::fill(config.begin(), config.end(), 0xEE);
        config = {};
        const std::vector<size_t> pictures = decodeAll(decoder, c.packets, 320, 240);
        EXPECT_EQ(plugin.releaseDecoder(decoder), 1);
        // Three pictures may be missing, matching two B-frames plus one.
        expectSamePictures(pictures, reference.checksums, stream.packets.size(), 3);
    }
}

// A 4:2:2 stream still opens a decoder. Its first packet is refused with 0 and gives no output,
// since the plug-in only gives out 4:2:0 pictures.
TEST_F(AvcodecPluginTest, RefusesPicturesThatAreNotYuv420) {
    testsupport::ClipSpec spec = clip(320, 240, 0.4, "high422", 0);
    spec.pixelFormat = "yuv422p";
    const StreamPackets stream = testsupport::readStreamPackets(testsupport::makeClip(spec), true);
    FenwaDecoder decoder = openVideo(FENWA_TYPE_H264, 320, 240);
    ASSERT_NE(decoder, nullptr);
    std::vector<uint8_t> output(packedSize(320, 240));
    int32_t length = 0;
    EXPECT_EQ(decodeOne(decoder, stream.packets[0], output, length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(plugin.releaseDecoder(decoder), 1);
}

// A non-H.264 code, the encoder that makes its clip, the B-frame count, and the codec the clip
// must turn out to hold.
struct OtherCodeCase {
    const char* name;
    uint32_t type;
    const char* encoder;
    int bframes;
    AVCodecID expectedCodec;
};

void PrintTo(const OtherCodeCase& c, std::ostream* os) { *os << c.name; }

class AvcodecOtherCodeTest : public AvcodecPluginTest, public ::testing::WithParamInterface<OtherCodeCase> {};

// These codes need the stream's set-up bytes. The same extradata goes to both the reference
// decoder and MediaInit.
TEST_P(AvcodecOtherCodeTest, DecodesItsCodecWithTheStreamsSetUpBytes) {
    const OtherCodeCase& c = GetParam();
    testsupport::ClipSpec spec = clip(352, 288, 1.0, "baseline", c.bframes);
    spec.videoCodec = c.encoder;
    spec.container = "mkv";
    const StreamPackets stream = testsupport::readStreamPackets(testsupport::makeClip(spec), true);
    // Checks that the encoder produced the expected codec before any comparison is made.
    ASSERT_EQ(stream.codecId, c.expectedCodec);
    const plugintest::ReferencePictures reference = plugintest::referencePictures(stream, stream.extradata, 352, 288);

    FenwaDecoder decoder = openVideo(c.type, 352, 288, stream.extradata.data(),
                                     static_cast<int32_t>(stream.extradata.size()));
    ASSERT_NE(decoder, nullptr);
    const std::vector<size_t> pictures = decodeAll(decoder, stream.packets, 352, 288);
    EXPECT_EQ(plugin.releaseDecoder(decoder), 1);
    expectSamePictures(pictures, reference.checksums, stream.packets.size(), c.bframes + 1);
}

// DIVX and XVID both use MPEG-4 Part 2. XVID adds one B-frame.
INSTANTIATE_TEST_SUITE_P(
    Codes, AvcodecOtherCodeTest,
    ::testing::Values(OtherCodeCase{"DIVX", FENWA_TYPE_DIVX, "mpeg4", 0, AV_CODEC_ID_MPEG4},
                      OtherCodeCase{"XVID", FENWA_TYPE_XVID, "mpeg4", 1, AV_CODEC_ID_MPEG4},
                      OtherCodeCase{"MPEG", FENWA_TYPE_MPEG, "mpeg2video", 2, AV_CODEC_ID_MPEG2VIDEO},
                      OtherCodeCase{"WMV2", FENWA_TYPE_WMV2, "wmv2", 0, AV_CODEC_ID_WMV2}),
    [](const auto& info) { return std::string(info.param.name); });

// The WMA code decodes sound on this video plug-in, giving 16-bit samples in the audio output
// area.
TEST_F(AvcodecPluginTest, WmaCodeDecodesSoundTo16BitPcm) {
    testsupport::ClipSpec spec;
    spec.video = false;
    spec.audioRate = 44100;
    spec.audioCodec = "wmav2";
    spec.container = "mkv";
    spec.seconds = 1.0;
    const StreamPackets stream = testsupport::readStreamPackets(testsupport::makeClip(spec), false);
    ASSERT_EQ(stream.codecId, AV_CODEC_ID_WMAV2);

    // The sound format needs the stream's block alignment and its byte rate, which is the bit rate
    // divided by 8.
    FenwaSoundFormat format = plugintest::soundFormat(stream.sampleRate, stream.channels);
    format.nBlockAlign = static_cast<uint16_t>(stream.blockAlign);
    format.nAvgBytesPerSec = static_cast<uint32_t>(stream.bitRate / 8);
    FenwaDecoder decoder = plugin.mediaInit(FENWA_TYPE_WMA, &format, stream.extradata.data(),
                                            static_cast<int32_t>(stream.extradata.size()));
    ASSERT_NE(decoder, nullptr);
    std::vector<uint8_t> output(FENWA_AUDIO_OUTPUT_SIZE);
    std::vector<int16_t> pcm;
    for (const auto& packet : stream.packets) {
        int32_t length = 0;
        ASSERT_EQ(decodeOne(decoder, packet, output, length), 1);
        ASSERT_GE(length, 0);
        // Each call's output must stay below 64000 bytes.
        ASSERT_LT(length, 64000);
        const auto* samples = reinterpret_cast<const int16_t*>(output.data());
        pcm.insert(pcm.end(), samples, samples + length / 2);
    }
    EXPECT_EQ(plugin.releaseDecoder(decoder), 1);
    // Only the last frame, which libavcodec gives out when drained, stays inside.
    const int64_t reference = plugintest::referenceSampleCount(stream);
    // The total can never exceed libavcodec's own count. At most one frame of 2048 samples per
    // channel may be short; for stereo that is 4096 samples.
    EXPECT_LE(static_cast<int64_t>(pcm.size()), reference);
    EXPECT_GE(static_cast<int64_t>(pcm.size()), reference - 2048 * stream.channels);
    // The clip's tone must come out at 1000 Hz, within 5 Hz.
    EXPECT_NEAR(plugintest::toneFrequency(pcm, stream.channels, stream.sampleRate), 1000.0, 5.0);
}

}  // namespace
