// The frame assembler over packet sequences built by hand: the position rules, sequence gaps,
// aggregation and fragmentation, the refusals with their log lines, the packet counts, the
// ADTS header and the picture size from sequence parameter sets of real encoder output and of
// hand-made bits.
#include "player/transport/CRtpFrameAssembler.h"
#include "player/shell/CLog.h"
#include "tests/player/transport/RtpPackets.h"
#include "tests/support/MediaClips.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using rtptest::Bytes;
using rtptest::concat;
using rtptest::fuA;
using rtptest::rtpPacket;
using rtptest::stapA;
using rtptest::withStartCode;

// The three tables and the slices below are the raw units the packets carry; every expected frame
// is built from these same bytes with a start code in front, so a case shows which units a frame
// holds and in what order.
const Bytes kSps = {0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x01, 0x40, 0x16, 0xE8};
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};
const Bytes kSei = {0x06, 0x05, 0x02, 0xAA, 0xBB, 0x80};

// Builds a unit of `size` bytes: `header` first, then seed+1, seed+2 and so on, each cut to eight
// bits. For example, slice(0x41, 0x20, 25) is 0x41 followed by 0x21 through 0x38. Each slice
// starts from a different seed, so two slices never share their bytes and a mixed-up order shows
// in the comparison.
Bytes slice(std::uint8_t header, std::uint8_t seed, std::size_t size) {
    Bytes nal = {header};
    for (std::size_t i = 1; i < size; ++i) nal.push_back(static_cast<std::uint8_t>(seed + i));
    return nal;
}

// The IDR and P slices come in pairs of different sizes, so that two slices of one picture can be
// told apart in a frame.
const Bytes kIdr = slice(0x65, 0x10, 31);
const Bytes kIdrB = slice(0x65, 0x40, 21);
const Bytes kP = slice(0x41, 0x20, 25);
const Bytes kPB = slice(0x41, 0x60, 21);
const Bytes kB = slice(0x01, 0x30, 12);

// Packets of consecutive sequence numbers from `firstSeq`, one timestamp, the marker on the
// last packet when `marker`.
std::vector<Bytes> packets(std::uint16_t firstSeq, std::uint32_t ts, bool marker, const std::vector<Bytes>& payloads) {
    std::vector<Bytes> out;
    // The cast lets the numbers wrap: starting from 65534, three payloads get 65534, 65535 and 0.
    for (std::size_t i = 0; i < payloads.size(); ++i)
        out.push_back(rtpPacket(static_cast<std::uint16_t>(firstSeq + i), ts, marker && i + 1 == payloads.size(), payloads[i]));
    return out;
}

// Shortens a packet to `length` bytes, which gives truncated headers and units that run past the
// end of the packet.
Bytes cut(Bytes bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

// Chains runs of packets into one sequence, so that a case can combine `packets` calls made with
// different timestamps.
std::vector<Bytes> join(const std::vector<std::vector<Bytes>>& runs) {
    std::vector<Bytes> out;
    for (const auto& run : runs) out.insert(out.end(), run.begin(), run.end());
    return out;
}

// One parameter: `results` holds what ProcessRecvBuf returns for each packet in turn, and `frames`
// holds only what the packets returning 1 produced.
struct SequenceCase {
    const char* name;
    std::vector<Bytes> packets;
    std::vector<int> results;
    std::vector<Bytes> frames;  // the completed frames, in order
    std::string logLine;        // "" when nothing may be logged
};

// Lets gtest print a failing case by its name instead of its byte vectors.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

// Each fixture gets a fresh log in its own temporary folder and a fresh assembler writing to it,
// so log checks see only the current test's lines.
class AssemblerFixture {
protected:
    testsupport::TempDir dir;
    CLog log{dir.path(), "rtp", 15};
    CRtpFrameAssembler assembler{&log};

    // Sets the log level once here, so the "nothing logged" checks and the expected lines depend
    // on the same level in every test.
    AssemblerFixture() { log.SetLevel(1); }
    // When the log has no current path, its text counts as "", which is what the cases that expect
    // no message compare against.
    std::string logText() const { return log.GetCurrentPath().empty() ? "" : testsupport::readFile(log.GetCurrentPath()); }
    // Type 0 feeds the video path and 1 the audio path; the other tests show that 2 is refused.
    int feed(const Bytes& packet, int type = 0) {
        return assembler.ProcessRecvBuf(packet.data(), static_cast<int>(packet.size()), type);
    }
    // Copies `length` bytes out of the returned pointer right away, so a frame kept for later
    // comparison does not rely on the assembler's buffer.
    Bytes takeVideo() {
        unsigned int length, width, height, ts;
        const unsigned char* frame = assembler.GetVideoFrame(length, width, height, ts);
        return Bytes(frame, frame + length);
    }
};

class PacketSequenceTest : public AssemblerFixture, public ::testing::TestWithParam<SequenceCase> {};

// A frame is taken only when a packet returns 1. If a case expects a frame where none completed,
// or the other way round, both the result list and the frame list differ.
TEST_P(PacketSequenceTest, GivesTheExpectedResultsFramesAndLog) {
    const SequenceCase& c = GetParam();
    std::vector<int> results;
    std::vector<Bytes> frames;
    for (const auto& packet : c.packets) {
        results.push_back(feed(packet));
        if (results.back() == 1) frames.push_back(takeVideo());
    }
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(frames, c.frames);
    // A case with an empty logLine asserts that the whole log is empty, not just that some line is
    // absent.
    if (c.logLine.empty()) EXPECT_EQ(logText(), "");
    else EXPECT_NE(logText().find(c.logLine), std::string::npos) << logText();
}

// The IDR slice is used as a whole unit in several expected frames; it is built once here.
const Bytes kIdrUnit = withStartCode(kIdr);

// A sender report as RFC 3550 senders send it to the RTP port + 1 (here the video port): packet
// type 200 in the second byte, its length in 32-bit words less one.
Bytes senderReport() {
    // The length field 6 means (6 + 1) * 4 = 28 bytes, which is the 4 header bytes plus the 24
    // filler bytes added next. Type 200 in the second byte keeps it from being read as an RTP
    // packet of that marker and payload type.
    Bytes report = {0x80, 200, 0x00, 0x06};
    for (int i = 0; i < 24; ++i) report.push_back(static_cast<std::uint8_t>(0x11 * i));
    return report;
}

// In the gap case, sequence 4 is missing, so the frame at timestamp 3000 is dropped with the
// logged line, and the next frame is only taken from sequence 6 on. The wrap case runs 65534,
// 65535, 0 through `packets`. The cut aggregation keeps its first unit and loses the second, which
// runs past the end. An SPS at the timestamp of a frame that already completed becomes its own
// frame. Sender reports between fragments change neither the results nor the frame.
INSTANTIATE_TEST_SUITE_P(
    Sequences, PacketSequenceTest,
    ::testing::Values(
        SequenceCase{"SingleNalUnitWithMarkerIsAWholeFrame", packets(1, 1000, true, {kP}), {1}, {withStartCode(kP)}, ""},
        SequenceCase{"ParameterSetsAndFuAIdrMakeOneFrameOnTheEndFragment",
                     packets(1, 3000, true, join({{kSps, kPps}, fuA(kIdr, 10)})), {0, 0, 0, 0, 1},
                     {concat({withStartCode(kSps), withStartCode(kPps), kIdrUnit})}, ""},
        SequenceCase{"SequenceGapDropsTheFrameUntilTheNextStart",
                     join({{rtpPacket(1, 3000, false, kSps), rtpPacket(2, 3000, false, kPps),
                            rtpPacket(3, 3000, false, fuA(kIdr, 10)[0]), rtpPacket(5, 3000, true, fuA(kIdr, 10)[2])},
                           packets(6, 6000, false, {fuA(kP, 30)[0]}), packets(7, 6000, true, {kPB})}),
                     {0, 0, 0, 0, 0, 1}, {concat({withStartCode(kP), withStartCode(kPB)})},
                     "The frame is not full,and drop it. old seg no = 3, new seg no = 5.\n"},
        SequenceCase{"SequenceNumberWrapsFrom65535To0", packets(65534, 9000, true, fuA(kP, 10)), {0, 0, 1},
                     {withStartCode(kP)}, ""},
        SequenceCase{"StapAWithTwoUnits", packets(1, 100, true, {stapA({kSps, kPps})}), {1},
                     {concat({withStartCode(kSps), withStartCode(kPps)})}, ""},
        SequenceCase{"StapAUnitRunningPastThePacketEndsTheWalk",
                     packets(1, 100, true, {cut(stapA({kPps, kP}), stapA({kPps, kP}).size() - 3)}), {1},
                     {withStartCode(kPps)}, ""},
        SequenceCase{"VersionOneIsRefusedWithoutAMessage", {rtpPacket(1, 100, true, kP, 0, 1)}, {0}, {}, ""},
        SequenceCase{"CsrcEntriesAreSkipped", {rtpPacket(1, 100, true, kP, 3)}, {1}, {withStartCode(kP)}, ""},
        SequenceCase{"SeiSpsPpsAsSingleUnitsThenIdrFragmentsMakeOneFrame",
                     packets(1, 3000, true, join({{kSei, kSps, kPps}, fuA(kIdr, 10)})), {0, 0, 0, 0, 0, 1},
                     {concat({withStartCode(kSei), withStartCode(kSps), withStartCode(kPps), kIdrUnit})}, ""},
        SequenceCase{"ParameterSetsInOneStapAThenIdrFragmentsMakeOneFrame",
                     packets(1, 3000, true, join({{stapA({kSei, kSps, kPps})}, fuA(kIdr, 10)})), {0, 0, 0, 1},
                     {concat({withStartCode(kSei), withStartCode(kSps), withStartCode(kPps), kIdrUnit})}, ""},
        SequenceCase{"SpsWithTheTimestampOfACompletedFrameIsAFrameOfItsOwn",
                     join({packets(1, 500, true, {kP}), packets(2, 500, false, {kSps})}), {1, 1},
                     {withStartCode(kP), withStartCode(kSps)}, ""},
        SequenceCase{"FragmentedSlicesOfOnePictureStayTogether",
                     packets(1, 3000, true, join({fuA(kP, 10), fuA(kPB, 10)})), {0, 0, 0, 0, 1},
                     {concat({withStartCode(kP), withStartCode(kPB)})}, ""},
        SequenceCase{"FragmentedIdrSlicesOfOnePictureStayTogether",
                     packets(1, 3000, true, join({{stapA({kSps, kPps})}, fuA(kIdr, 16), fuA(kIdrB, 16)})),
                     {0, 0, 0, 0, 1},
                     {concat({withStartCode(kSps), withStartCode(kPps), kIdrUnit, withStartCode(kIdrB)})}, ""},
        SequenceCase{"FragmentedSliceThenSingleSliceOfOnePicture",
                     join({packets(1, 700, true, {kB}), packets(2, 3000, true, join({fuA(kP, 16), {kPB}}))}),
                     {1, 0, 0, 1}, {withStartCode(kB), concat({withStartCode(kP), withStartCode(kPB)})}, ""},
        SequenceCase{"SingleSlicesOfOnePictureEndOnTheMarker", packets(1, 3000, true, {kP, kPB}), {0, 1},
                     {concat({withStartCode(kP), withStartCode(kPB)})}, ""},
        SequenceCase{"TimestampsGoingBackwardsStillMakeFrames",
                     join({packets(1, 9000, true, {kP}), packets(2, 3000, true, {kB}), packets(3, 6000, true, {kB})}),
                     {1, 1, 1}, {withStartCode(kP), withStartCode(kB), withStartCode(kB)}, ""},
        SequenceCase{"UnknownNalTypeIsRefusedWithItsMessage", packets(1, 100, true, {{0x09, 0xF0}}), {0}, {},
                     "the nalu type(9), can not process.\n"},
        SequenceCase{"PayloadOfOnlyAHeaderByteIsRefused", packets(1, 100, true, {{0x41}}), {0}, {},
                     "Nalu header is NULL or the rtp len is too short, drop it"},
        SequenceCase{"PacketShorterThanItsHeaderIsRefused",
                     {cut(rtpPacket(1, 100, true, kP), 9)}, {0}, {},
                     "Nalu header is NULL or the rtp len is too short, drop it"},
        SequenceCase{"CsrcListRunningPastThePacketIsRefused",
                     {cut(rtpPacket(1, 100, true, kP, 15), 40)},
                     {0}, {}, "Nalu header is NULL or the rtp len is too short, drop it"},
        SequenceCase{"FuAWithoutDataIsRefusedWithoutAMessage", packets(1, 100, true, {{0x7C, 0x85}}), {0}, {}, ""},
        // On demand the first frame's timestamp is the file position 0, as after a reset.
        SequenceCase{"AFirstFrameOfTimestampZeroIsKept", packets(1, 0, true, join({{kSps, kPps}, fuA(kIdr, 10)})),
                     {0, 0, 0, 0, 1}, {concat({withStartCode(kSps), withStartCode(kPps), kIdrUnit})}, ""},
        SequenceCase{"RtcpReportsBetweenFragmentsAreSetAsideSilently",
                     {rtpPacket(1, 3000, false, fuA(kP, 10)[0]), senderReport(), rtpPacket(2, 3000, false, fuA(kP, 10)[1]),
                      senderReport(), rtpPacket(3, 3000, true, fuA(kP, 10)[2])},
                     {0, 0, 0, 0, 1}, {withStartCode(kP)}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

class AssemblerTest : public AssemblerFixture, public ::testing::Test {};

// These are three separate refusals: a null buffer, a zero length and an unknown type. Each logs
// its values, and the last two are matched only by their endings.
TEST_F(AssemblerTest, BadParametersAreLoggedWithTheirValues) {
    const Bytes packet = rtpPacket(1, 1, true, kP);
    EXPECT_EQ(assembler.ProcessRecvBuf(nullptr, 10, 0), 0);
    EXPECT_EQ(assembler.ProcessRecvBuf(packet.data(), 0, 1), 0);
    EXPECT_EQ(assembler.ProcessRecvBuf(packet.data(), static_cast<int>(packet.size()), 2), 0);
    const std::string text = logText();
    EXPECT_NE(text.find("ProcessRecvBuf function param is error. pBuf(0) iLen(10) iType(0)\n"), std::string::npos);
    EXPECT_NE(text.find("iLen(0) iType(1)\n"), std::string::npos);
    EXPECT_NE(text.find("iType(2)\n"), std::string::npos);
}

// The frame is kept and every later fragment refused the same way until the next frame start.
TEST_F(AssemblerTest, FrameBeyondFiveMebibytesIsRefusedUntilTheNextStart) {
    // 1400 * 3800 = 5,320,000 bytes, which is more than 5,242,880 (5 * 1,048,576), so the frame
    // passes the limit about 3745 fragments in. Every later fragment of that frame is refused too,
    // and the final marker fragment is no exception.
    const Bytes big = slice(0x41, 1, 1400 * 3800);
    const auto fragments = fuA(big, 1400);
    int completed = 0;
    for (std::size_t i = 0; i < fragments.size(); ++i)
        completed += feed(rtpPacket(static_cast<std::uint16_t>(i), 3000, i + 1 == fragments.size(), fragments[i]));
    EXPECT_EQ(completed, 0);
    const std::string text = logText();
    // Only the start of the length is matched, because the length reached when the limit is
    // crossed depends on how the fragments are cut.
    EXPECT_NE(text.find("HD DataFrame Buffer Overflow 5242880, date length = 5243"), std::string::npos);
    // A new timestamp with the marker makes a whole frame, which shows the refusal ended at the
    // next start and did not block the assembler.
    EXPECT_EQ(feed(rtpPacket(9000, 6000, true, kP)), 1);
    EXPECT_EQ(takeVideo(), withStartCode(kP));
}

TEST_F(AssemblerTest, PacketsBeyondTheUnitBufferAreRefused) {
    // A single unit larger than the unit buffer, and an aggregation packet whose many
    // one-byte units grow beyond it once each gets its start code.
    EXPECT_EQ(feed(rtpPacket(1, 100, true, slice(0x41, 0, 12000))), 0);
    // Each one-byte unit becomes five bytes once its start code is added. 2048 units fill exactly
    // 10240, so the 2049th makes 10245, the length logged below.
    std::vector<Bytes> tiny(3000, Bytes{0x41});
    EXPECT_EQ(feed(rtpPacket(2, 200, true, stapA(tiny))), 0);
    EXPECT_EQ(feed(rtpPacket(3, 300, true, fuA(slice(0x41, 0, 12000), 11000)[0])), 0);
    const std::string text = logText();
    // 12000 bytes plus a four-byte start code gives 12004.
    EXPECT_NE(text.find("HD DataFrame Buffer Overflow 10240, date length = 12004"), std::string::npos);
    EXPECT_NE(text.find("HD DataFrame Buffer Overflow 10240, date length = 10245"), std::string::npos);
    EXPECT_NE(text.find("HD DataFrame Buffer Overflow 10240, date length = 11005"), std::string::npos);
    // After all three overflows, an ordinary packet still completes a frame.
    EXPECT_EQ(feed(rtpPacket(4, 400, true, kP)), 1);
}

// A real SPS taken from encoder output and a PPS, without a marker, leave a partly built frame and
// a picture size. After Reset, GetVideoFrame must report zero for all four values.
TEST_F(AssemblerTest, ResetForgetsFrameSequenceAndSize) {
    testsupport::ClipSpec rawVideo;
    rawVideo.seconds = 0.2;
    rawVideo.audioRate = 0;
    rawVideo.container = "h264";
    // The clip is raw H.264, so annexBUnits splits it directly, and unit 0 is the stream's first
    // unit.
    feed(rtpPacket(1, 3000, false, rtptest::annexBUnits(rtptest::readBytes(testsupport::makeClip(rawVideo)))[0]));
    feed(rtpPacket(2, 3000, false, kPps));
    assembler.Reset();
    unsigned int length, width, height, ts;
    assembler.GetVideoFrame(length, width, height, ts);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
    EXPECT_EQ(ts, 0u);
}

// The counts from the sequence numbers of whole-frame packets.
struct CountCase {
    const char* name;
    std::vector<std::uint16_t> seqs;
    // How many sequence numbers the assembler should count as missing for `seqs`.
    unsigned int lost;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class PacketCountTest : public AssemblerFixture, public ::testing::TestWithParam<CountCase> {};

TEST_P(PacketCountTest, CountsPacketsTakenAndLost) {
    const CountCase& c = GetParam();
    unsigned long long nBytes = 0;
    for (std::size_t i = 0; i < c.seqs.size(); ++i) {
        // Every packet gets its own timestamp and a marker, so each one is a complete frame.
        // nBytes adds up whole packet sizes, headers included, because that is what the counts are
        // compared with.
        const Bytes packet = rtpPacket(c.seqs[i], static_cast<std::uint32_t>(3000 * (i + 1)), true, kP);
        nBytes += packet.size();
        feed(packet);
    }
    const RtpCounts counts = assembler.GetCounts();
    EXPECT_EQ(counts.nPackets, c.seqs.size());
    EXPECT_EQ(counts.nLost, c.lost);
    EXPECT_EQ(counts.nBytes, nBytes);
    EXPECT_EQ(counts.nBroken, 0u);
}

// A jump from 8 to 11 loses 9 and 10, which makes 2. Across the wrap, 65535 to 1 loses only 0. A
// late 8 after 9 and a repeated 8 cost nothing. The test expects the jump from 8 to 40000 to count
// as the sender starting over, not as a loss.
INSTANTIATE_TEST_SUITE_P(
    Sequences, PacketCountTest,
    ::testing::Values(CountCase{"InOrder", {7, 8, 9, 10}, 0}, CountCase{"GapOfTwo", {7, 8, 11, 12}, 2},
                      CountCase{"LatePacketIsNotLost", {7, 9, 8, 10}, 0},
                      CountCase{"GapAcrossTheWrap", {65534, 65535, 1, 2}, 1},
                      CountCase{"CopyIsNoLoss", {7, 8, 8, 9}, 0},
                      CountCase{"SenderBeginningAnewIsNoLoss", {7, 8, 40000, 40001}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AssemblerTest, CountsAFrameRefusedForAMissingFragmentAndResetClearsTheCounts) {
    const auto fragments = fuA(kP, 10);
    ASSERT_EQ(fragments.size(), 3u);
    feed(rtpPacket(1, 3000, false, fragments[0]));
    feed(rtpPacket(3, 3000, true, fragments[2]));
    // Fragment 2 never arrives. The drop is counted as one lost packet and one broken frame, and
    // the single packet at the next timestamp still completes.
    EXPECT_EQ(feed(rtpPacket(4, 6000, true, kP)), 1);
    RtpCounts counts = assembler.GetCounts();
    EXPECT_EQ(counts.nPackets, 3u);
    EXPECT_EQ(counts.nLost, 1u);
    EXPECT_EQ(counts.nBroken, 1u);

    assembler.Reset();
    counts = assembler.GetCounts();
    EXPECT_EQ(counts.nPackets, 0u);
    EXPECT_EQ(counts.nLost, 0u);
    EXPECT_EQ(counts.nBroken, 0u);
    EXPECT_EQ(counts.nBytes, 0u);
}

// Audio: the AU header section skipped, an ADTS header from half the rate value.
struct AdtsCase {
    // The value given to SetAudioRate before the packet is fed.
    int rateValue;
    std::size_t payload;
    Bytes header;
};

void PrintTo(const AdtsCase& c, std::ostream* os) { *os << c.rateValue << "/" << c.payload; }

class AdtsTest : public AssemblerFixture, public ::testing::TestWithParam<AdtsCase> {};

TEST_P(AdtsTest, BuildsTheHeaderBeforeThePayload) {
    const AdtsCase& c = GetParam();
    Bytes aac(c.payload);
    for (std::size_t i = 0; i < aac.size(); ++i) aac[i] = static_cast<std::uint8_t>(i * 7);
    // An AU header section of 16 bits (0x00 0x10) holding one header: the 13-bit size followed by
    // a 3-bit index of 0. For 2000 the two bytes are 2000 >> 5 = 0x3E and the low byte of 2000 <<
    // 3 = 0x80.
    Bytes payload = {0x00, 0x10, static_cast<std::uint8_t>(c.payload >> 5), static_cast<std::uint8_t>(c.payload << 3)};
    payload.insert(payload.end(), aac.begin(), aac.end());
    assembler.SetAudioRate(c.rateValue);
    // Type 1 sends the packet down the audio path. One packet with the marker is expected to give
    // a whole frame.
    ASSERT_EQ(feed(rtpPacket(1, 1024, true, payload), 1), 1);
    unsigned int length;
    const unsigned char* frame = assembler.GetAudioFrame(length);
    // The frame is the 7-byte header followed by exactly the AAC bytes. The four section bytes are
    // not copied.
    ASSERT_EQ(length, c.payload + 7);
    EXPECT_EQ(Bytes(frame, frame + 7), c.header);
    EXPECT_EQ(Bytes(frame + 7, frame + length), aac);
    // A second call returns length 0, so each audio frame is handed out only once.
    assembler.GetAudioFrame(length);
    EXPECT_EQ(length, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    RatesAndLengths, AdtsTest,
    ::testing::Values(AdtsCase{96000, 10, {0xFF, 0xF1, 0x4C, 0x80, 0x02, 0x21, 0x8C}},
                      AdtsCase{88200, 10, {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x21, 0x8C}},
                      AdtsCase{48000, 2000, {0xFF, 0xF1, 0x58, 0x80, 0xFA, 0xE1, 0x8C}},
                      AdtsCase{44100, 3000, {0xFF, 0xF1, 0x5C, 0x81, 0x77, 0xE1, 0x8C}}));

// Every rate missing from the table, zero and negative values included, falls back to index 4, the
// index that 44100 also gets.
TEST(AdtsRateIndexTest, MapsEveryRateAndTheRestToFour) {
    const std::vector<std::pair<int, int>> table = {{96000, 0}, {88200, 1}, {64000, 2}, {48000, 3}, {44100, 4},
                                                    {32000, 5}, {24000, 6}, {22050, 7}, {16000, 8}, {12000, 9},
                                                    {11025, 10}, {8000, 11}, {7350, 4}, {0, 4}, {-1, 4}};
    for (const auto& [rate, index] : table) EXPECT_EQ(CRtpFrameAssembler::AdtsRateIndex(rate), index) << rate;
}

TEST_F(AssemblerTest, RtcpReportsOnTheAudioPortAreNoFrames) {
    // The report passes through the audio path and returns 0, and no audio frame is left behind by
    // it.
    EXPECT_EQ(feed(senderReport(), 1), 0);
    unsigned int nLen = 1;
    assembler.GetAudioFrame(nLen);
    EXPECT_EQ(nLen, 0u);
}

TEST_F(AssemblerTest, AudioPacketsWithoutDataOrTooLargeAreRefused) {
    // These silent refusals are an AU size of zero, a payload that stops inside the section, and a
    // packet shorter than the RTP header.
    EXPECT_EQ(feed(rtpPacket(1, 1, true, {0x00, 0x10, 0x00, 0x00}), 1), 0);
    EXPECT_EQ(feed(rtpPacket(1, 1, true, {0x00, 0x10}), 1), 0);
    EXPECT_EQ(feed(Bytes{0x80, 0x60, 0x00}, 1), 0);
    EXPECT_EQ(logText(), "");
    // 8185 AAC bytes plus the 7-byte header make 8192, one more than the 8191-byte buffer. The
    // 8184 bytes below make exactly 8191 and are taken.
    EXPECT_EQ(feed(rtpPacket(1, 1, true, Bytes(4 + 8185, 0x11)), 1), 0);
    EXPECT_NE(logText().find("HD DataFrame Buffer Overflow 8191, date length = 8192"), std::string::npos);
    EXPECT_EQ(feed(rtpPacket(1, 1, true, Bytes(4 + 8184, 0x11)), 1), 1);
}

// Picture sizes from the parameter sets libx264 writes.
struct ClipSizeCase {
    const char* name;
    testsupport::ClipSpec spec;
    unsigned int width, height;
};

void PrintTo(const ClipSizeCase& c, std::ostream* os) { *os << c.name; }

class SpsFromEncoderTest : public AssemblerFixture, public ::testing::TestWithParam<ClipSizeCase> {};

TEST_P(SpsFromEncoderTest, ReportsTheCodedSize) {
    // The first unit of NAL type 7 (the low five bits of the header byte) is checked twice: once
    // through the static parser and once through the assembler as a packet.
    const auto units = rtptest::annexBUnits(rtptest::readBytes(testsupport::makeClip(GetParam().spec)));
    const auto sps = std::find_if(units.begin(), units.end(), [](const Bytes& u) { return (u[0] & 0x1F) == 7; });
    ASSERT_NE(sps, units.end());

    unsigned int width = 0, height = 0;
    ASSERT_TRUE(CRtpFrameAssembler::ParseSpsSize(sps->data(), static_cast<unsigned int>(sps->size()), width, height));
    EXPECT_EQ(width, GetParam().width);
    EXPECT_EQ(height, GetParam().height);

    feed(rtpPacket(1, 3000, false, *sps));
    feed(rtpPacket(2, 3000, true, kPps));
    unsigned int length, ts;
    assembler.GetVideoFrame(length, width, height, ts);
    EXPECT_EQ(width, GetParam().width);
    EXPECT_EQ(height, GetParam().height);
    // The frame made of the SPS and the PPS with the marker carries their timestamp, 3000.
    EXPECT_EQ(ts, 3000u);

    // The same parameter set inside an aggregation packet, as libavformat's muxer sends it.
    assembler.Reset();
    // Reset first, so the size read below can only come from the SPS inside the aggregation
    // packet.
    feed(rtpPacket(3, 6000, true, stapA({*sps, kPps})));
    assembler.GetVideoFrame(length, width, height, ts);
    EXPECT_EQ(width, GetParam().width);
    EXPECT_EQ(height, GetParam().height);
}

// Makes a 0.2-second raw H.264 stream with no audio, which annexBUnits can split without a
// container.
testsupport::ClipSpec rawClip(int width, int height, const std::string& profile, int bframes, const std::string& extra = "") {
    testsupport::ClipSpec spec;
    spec.width = width;
    spec.height = height;
    spec.seconds = 0.2;
    spec.audioRate = 0;
    spec.profile = profile;
    spec.bframes = bframes;
    spec.container = "h264";
    spec.extra = extra;
    return spec;
}

// The expected height is the coded height, rounded up to whole 16-row macroblocks: 1080 becomes 68
// * 16 = 1088 and 360 becomes 23 * 16 = 368. The parser does not apply cropping.
INSTANTIATE_TEST_SUITE_P(
    Clips, SpsFromEncoderTest,
    ::testing::Values(ClipSizeCase{"Baseline720p", rawClip(1280, 720, "baseline", 0), 1280, 720},
                      ClipSizeCase{"High720pWithBFrames", rawClip(1280, 720, "high", 3), 1280, 720},
                      ClipSizeCase{"High1080pReports1088", rawClip(1920, 1080, "high", 2), 1920, 1088},
                      ClipSizeCase{"Main360pRoundsUpToMacroblocks", rawClip(640, 360, "main", 0), 640, 368},
                      ClipSizeCase{"HighWithScalingMatrices", rawClip(1280, 720, "high", 0, "-x264-params cqm=jvt"), 1280, 720}),
    [](const auto& info) { return std::string(info.param.name); });

// A stream whose picture size changes within the session (another source, another layout):
// the frames after the new parameter set carry the new size, and a size change back is
// taken as well.
TEST_F(AssemblerTest, EveryParameterSetSetsThePictureSize) {
    // Encodes a short clip at the given size and returns its SPS, dereferencing the search result
    // without checking that an SPS was found.
    const auto spsOf = [](int width, int height) {
        const auto units = rtptest::annexBUnits(rtptest::readBytes(testsupport::makeClip(rawClip(width, height, "main", 0))));
        return *std::find_if(units.begin(), units.end(), [](const Bytes& u) { return (u[0] & 0x1F) == 7; });
    };
    struct Step {
        Bytes sps;
        unsigned int width, height;
    };
    // The steps go from small to large and back to the first size, so a parser that kept only the
    // first or only the largest size would fail.
    const std::vector<Step> steps{{spsOf(640, 368), 640, 368}, {spsOf(1280, 720), 1280, 720}, {spsOf(640, 368), 640, 368}};
    std::uint16_t seq = 1;
    std::uint32_t timestamp = 3000;
    for (const Step& step : steps) {
        feed(rtpPacket(seq++, timestamp, false, step.sps));
        feed(rtpPacket(seq++, timestamp, true, kPps));
        // A new timestamp with the marker starts and finishes a frame of its own, and the size
        // checks read that frame.
        ASSERT_EQ(feed(rtpPacket(seq++, timestamp + 3000, true, kP)), 1);
        timestamp += 6000;
        unsigned int length, width, height, ts;
        assembler.GetVideoFrame(length, width, height, ts);
        EXPECT_EQ(width, step.width);
        EXPECT_EQ(height, step.height);
    }
}

// Hand-made parameter sets for what the encoder never writes.
class BitWriter {
public:
    // Writes the low `count` bits of `value`, most significant first.
    void bits(std::uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1);
    }
    // Exp-Golomb coding: value + 1 written in length + 1 bits, after `length` zero bits. For
    // example, 3 becomes code 4 (100), length 2, written as 00100.
    void ue(std::uint64_t value) {
        const std::uint64_t code = value + 1;
        int length = 0;
        while ((code >> length) > 1) ++length;
        bits(0, length);
        bits(code, length + 1);
    }
    // Signed mapping: a positive v becomes 2v - 1 and any other v becomes -2v. So se(1) writes
    // ue(1), se(5) writes ue(9) and se(-8) writes ue(16).
    void se(std::int64_t value) { ue(value > 0 ? 2 * static_cast<std::uint64_t>(value) - 1 : 2 * static_cast<std::uint64_t>(-value)); }
    // The RBSP with its stop bit, emulation prevention inserted, behind an SPS header.
    Bytes sps() {
        // The stop bit, then zeros up to the byte boundary. The loop ends when used_ wraps back to
        // 0.
        bit(1);
        while (used_ != 0) bit(0);
        Bytes out = {0x67};
        int zeros = 0;
        for (auto byte : rbsp_) {
            // After two zero bytes, a byte of 3 or less gets a 0x03 in front of it; 00 00 01
            // becomes 00 00 03 01. The run restarts after the inserted byte.
            if (zeros >= 2 && byte <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(byte);
            zeros = byte == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    // used_ counts the bits already set in the last byte. At 0 a new zero byte is started, and the
    // bit is ORed in from the top down.
    void bit(unsigned int b) {
        if (used_ == 0) rbsp_.push_back(0);
        rbsp_.back() |= static_cast<std::uint8_t>(b << (7 - used_));
        // Wraps at 8, so the ninth bit starts a new byte.
        used_ = (used_ + 1) % 8;
    }
    Bytes rbsp_;
    int used_ = 0;
};

struct HandSps {
    const char* name;
    int profile;
    // Written as ue. 63 gives six leading zero bits, which lengthens the zero run right after the
    // level byte.
    std::uint64_t spsId;
    std::uint64_t pocType;
    std::uint64_t pocCycle;
    std::uint64_t widthMbsMinus1, heightMapUnitsMinus1;
    bool parses;
    unsigned int width, height;
};

void PrintTo(const HandSps& c, std::ostream* os) { *os << c.name; }

// Writes the fields in H.264 sequence parameter set order, stopping after frame_mbs_only_flag.
// Every value not taken from the case is fixed.
Bytes handMade(const HandSps& c) {
    BitWriter w;
    w.bits(static_cast<std::uint64_t>(c.profile), 8);
    w.bits(0, 8);   // constraint flags, reserved bits
    w.bits(0, 8);   // level 0: with the next bits, bytes that need emulation prevention
    w.ue(c.spsId);
    // Only profile 100 gets the chroma format, the bit depths, the lossless flag and the scaling
    // lists. The lists alternate absent and present, as i % 2 shows.
    if (c.profile == 100) {
        w.ue(1);
        w.ue(0);
        w.ue(0);
        w.bits(0, 1);
        w.bits(1, 1);  // scaling matrix present
        for (int i = 0; i < 8; ++i) {
            w.bits(i % 2, 1);
            // Lists 1 and 3 fall back to the default matrix (a first delta that gives 0),
            // lists 5 and 7 carry every entry.
            if (i == 1 || i == 3) w.se(-8);
            if (i == 5 || i == 7)
                for (int j = 0; j < (i < 6 ? 16 : 64); ++j) w.se(1);
        }
    }
    // log2_max_frame_num_minus4, followed by the picture order count type.
    w.ue(0);
    w.ue(c.pocType);
    // Type 0 carries one more ue field. Type 2 carries none. Type 3 has no branch here, and the
    // case that uses it expects a refusal.
    if (c.pocType == 0) w.ue(2);
    if (c.pocType == 1) {
        w.bits(0, 1);
        w.se(-3);
        w.se(5);
        w.ue(c.pocCycle);
        // Writes at most 256 offsets even when the declared cycle is 1000, and the case with the
        // larger cycle still expects its size.
        for (std::uint64_t i = 0; i < std::min<std::uint64_t>(c.pocCycle, 256); ++i) w.se(static_cast<std::int64_t>(i) - 2);
    }
    // max_num_ref_frames and the gaps flag come before the two size fields.
    w.ue(1);
    w.bits(0, 1);
    // With frame_mbs_only_flag set, the size is (value + 1) * 16 on each side. For example, 79 and
    // 44 give 1280 by 720, 511 gives 8192, and 512 would give 8208, which the cases expect to be
    // refused.
    w.ue(c.widthMbsMinus1);
    w.ue(c.heightMapUnitsMinus1);
    w.bits(1, 1);  // frame_mbs_only_flag, not read
    return w.sps();
}

class HandSpsTest : public ::testing::TestWithParam<HandSps> {};

TEST_P(HandSpsTest, ParsesOrRefuses) {
    const HandSps& c = GetParam();
    const Bytes sps = handMade(c);
    // Each set is tried bare and behind a start code. On refusal width and height must keep their
    // starting 7, so a failed parse leaves the outputs untouched.
    for (const Bytes& data : {sps, withStartCode(sps)}) {
        unsigned int width = 7, height = 7;
        EXPECT_EQ(CRtpFrameAssembler::ParseSpsSize(data.data(), static_cast<unsigned int>(data.size()), width, height), c.parses);
        EXPECT_EQ(width, c.parses ? c.width : 7u);
        EXPECT_EQ(height, c.parses ? c.height : 7u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, HandSpsTest,
    ::testing::Values(HandSps{"PocType0", 66, 0, 0, 0, 79, 44, true, 1280, 720},
                      HandSps{"PocType1WithCycle", 77, 0, 1, 3, 39, 29, true, 640, 480},
                      HandSps{"PocType1CycleBeyond256", 77, 0, 1, 1000, 19, 14, true, 320, 240},
                      HandSps{"PocType2", 66, 0, 2, 0, 0, 0, true, 16, 16},
                      HandSps{"PocType3Refused", 66, 0, 3, 0, 79, 44, false, 0, 0},
                      HandSps{"HighWithScalingLists", 100, 0, 0, 0, 119, 67, true, 1920, 1088},
                      HandSps{"EmulationPreventionBytesSkipped", 66, 63, 2, 0, 79, 44, true, 1280, 720},
                      HandSps{"LargestSideTaken", 66, 0, 2, 0, 511, 511, true, 8192, 8192},
                      HandSps{"WidthBeyondTheEngineRefused", 66, 0, 2, 0, 512, 44, false, 0, 0},
                      HandSps{"HugeHeightRefused", 66, 0, 2, 0, 79, 0xFFFFFFFEull, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseSpsSizeTest, RefusesWhatIsNoParameterSet) {
    unsigned int width = 0, height = 0;
    // These are refused: no bytes, a lone header byte, bytes that are no start code, a PPS, a
    // start code with nothing after it, and a start code with only an SPS header byte. Across all
    // of them the outputs stay 0.
    const std::vector<Bytes> refused = {{}, {0x67}, {0x00, 0x03, 0x67, 0x42}, withStartCode(kPps),
                                        {0x00, 0x00, 0x00, 0x01}, withStartCode({0x67})};
    for (const auto& data : refused)
        EXPECT_FALSE(CRtpFrameAssembler::ParseSpsSize(data.data(), static_cast<unsigned int>(data.size()), width, height));
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
}

}  // namespace
