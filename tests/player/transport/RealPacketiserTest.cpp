// The assembler behind real packetisers on loopback: libavformat's RTP muxer (after
// h264_mp4toannexb: SEI, SPS and PPS in one aggregation packet) and GStreamer's payloaders
// (parameter sets as single units before every IDR slice). The rebuilt access units must
// decode with libavcodec to exactly the pictures of the clip itself, and the ADTS frames
// must decode with FAAD2.
#include "player/shell/CLog.h"
#include "player/transport/CRtpFrameAssembler.h"
#include "tests/player/transport/PacketiserPeer.h"
#include "tests/support/MediaClips.h"
#include "tests/support/MediaPackets.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <neaacdec.h>

#include <cstring>

namespace {

using rtptest::Bytes;

// Decodes H.264 with every bitstream error reported, keeping a checksum of each picture.
class PictureDecoder {
public:
    // Sets up a single-threaded H.264 decoder; opened() reports whether avcodec_open2 succeeded,
    // which the video test asserts before decoding.
    PictureDecoder() {
        context_ = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
        context_->thread_count = 1;
        // AV_EF_EXPLODE makes the decoder fail on bitstream damage rather than concealing it, so a
        // badly rebuilt access unit shows up as a send or receive error.
        context_->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER;
        opened_ = avcodec_open2(context_, nullptr, nullptr) == 0;
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
    }
    ~PictureDecoder() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }

    // Copies one access unit into a packet of its own, sends it and collects whatever pictures are
    // ready; each failure adds one to errors.
    void decode(const unsigned char* data, std::size_t length) {
        if (av_new_packet(packet_, static_cast<int>(length)) != 0) return void(++errors);
        std::memcpy(packet_->data, data, length);
        if (avcodec_send_packet(context_, packet_) != 0) ++errors;
        av_packet_unref(packet_);
        drain();
    }
    void finish() {
        // A null packet starts draining, releasing the pictures held back for reordering, as with
        // B frames.
        avcodec_send_packet(context_, nullptr);
        drain();
    }

    bool opened() const { return opened_; }
    std::vector<std::uint64_t> pictures;
    int errors = 0;

private:
    void drain() {
        for (;;) {
            // EAGAIN means more input is needed and AVERROR_EOF that the flush is complete; any
            // other code counts one error and ends this drain.
            const int result = avcodec_receive_frame(context_, frame_);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
            if (result != 0) return void(++errors);
            // A picture returned with concealed damage counts as an error and is still recorded.
            if (frame_->decode_error_flags != 0) ++errors;
            pictures.push_back(checksum());
            av_frame_unref(frame_);
        }
    }
    std::uint64_t checksum() const {
        // Hashes every visible sample of the three planes, xor then multiply per byte, so two
        // pictures match only when all their samples agree in the same order.
        std::uint64_t hash = 1469598103934665603ull;
        for (int plane = 0; plane < 3; ++plane) {
            // Chroma planes are half size rounded up, as for 4:2:0: a 321-wide picture gives 161
            // chroma columns.
            const int width = plane ? (frame_->width + 1) / 2 : frame_->width;
            const int height = plane ? (frame_->height + 1) / 2 : frame_->height;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    hash = (hash ^ frame_->data[plane][y * frame_->linesize[plane] + x]) * 1099511628211ull;
        }
        return hash;
    }

    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool opened_ = false;
};

// The pictures of the clip's video track, decoded from its own access units.
std::vector<std::uint64_t> clipPictures(const std::string& path) {
    PictureDecoder decoder;
    // The reference comes from the clip's own access units through the same decoder class, so only
    // the packetising and reassembly differ between the two runs.
    for (const auto& packet : testsupport::readStreamPackets(path, true).packets) decoder.decode(packet.data(), packet.size());
    decoder.finish();
    return decoder.pictures;
}

int clipAudioFrames(const std::string& path) {
    // Counts the packets readStreamPackets returns with false, taken by the audio test as the
    // clip's audio frames.
    return static_cast<int>(testsupport::readStreamPackets(path, false).packets.size());
}

enum class Peer { Ffmpeg, GStreamer };

// gtest prints the peer by this name in parameter listings and failure messages.
void PrintTo(Peer peer, std::ostream* os) { *os << (peer == Peer::Ffmpeg ? "ffmpeg" : "GStreamer"); }

std::string videoCommand(Peer peer, const std::string& clip) {
    // ffmpeg drops audio, copies the video unchanged and sends RTP to the PORT placeholder that
    // captureDatagrams fills in; its standard output is discarded.
    if (peer == Peer::Ffmpeg)
        return "ffmpeg -nostdin -loglevel error -i '" + clip +
               "' -an -c:v copy -bsf:v h264_mp4toannexb -f rtp rtp://127.0.0.1:PORT > /dev/null";
    // GStreamer sends the demuxed video track unchanged; sync=false pushes buffers as fast as it
    // can instead of at clip speed.
    return "gst-launch-1.0 -q filesrc location='" + clip +
           "' ! qtdemux name=d d.video_0 ! rtph264pay config-interval=-1 pt=96 ! udpsink host=127.0.0.1 port=PORT sync=false";
}

std::string audioCommand(Peer peer, const std::string& clip) {
    // -max_delay 0 keeps the muxer from holding frames back to group them, so each AAC frame gets
    // its own packet, as the audio test's one-frame-per-datagram checks need.
    if (peer == Peer::Ffmpeg)
        return "ffmpeg -nostdin -loglevel error -i '" + clip +
               "' -vn -c:a copy -max_delay 0 -f rtp rtp://127.0.0.1:PORT > /dev/null";
    return "gst-launch-1.0 -q filesrc location='" + clip +
           "' ! qtdemux name=d d.audio_0 ! rtpmp4gpay pt=97 ! udpsink host=127.0.0.1 port=PORT sync=false";
}

// Clips of 1.2 s whose profile, B-frame count, slice count and extra encoder options vary per
// case; more than one slice puts several slice units in each access unit.
testsupport::ClipSpec videoClip(int width, int height, const std::string& profile, int bframes, int slices,
                                const std::string& extra = "") {
    testsupport::ClipSpec spec;
    spec.width = width;
    spec.height = height;
    spec.seconds = 1.2;
    spec.keyint = 10;
    spec.audioRate = 0;
    spec.profile = profile;
    spec.bframes = bframes;
    spec.slices = slices;
    spec.extra = extra;
    return spec;
}

struct VideoCase {
    const char* name;
    Peer peer;
    testsupport::ClipSpec spec;
};

void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.name; }

class RealVideoPacketiserTest : public ::testing::TestWithParam<VideoCase> {
protected:
    testsupport::TempDir dir;
    // Each test gets its own log in a fresh temporary directory, so the text read back at the end
    // is this test's alone.
    CLog log{dir.path(), "rtp", 15};
    CRtpFrameAssembler assembler{&log};
};

TEST_P(RealVideoPacketiserTest, RebuildsEveryPictureOfTheClip) {
    const VideoCase& c = GetParam();
    log.SetLevel(1);
    const std::string clip = testsupport::makeClip(c.spec);
    const auto reference = clipPictures(clip);
    ASSERT_FALSE(reference.empty());
    // The command has ended before this returns, so the datagrams are the whole stream in arrival
    // order.
    const auto datagrams = rtptest::captureDatagrams(videoCommand(c.peer, clip));
    ASSERT_FALSE(datagrams.empty());

    PictureDecoder decoder;
    ASSERT_TRUE(decoder.opened());
    std::size_t frames = 0;
    unsigned int length = 0, width = 0, height = 0, timestamp = 0;
    for (const auto& datagram : datagrams) {
        // ProcessRecvBuf returns 1 when a datagram completes an access unit (the last argument 0
        // marks video); other datagrams are taken in without output.
        if (assembler.ProcessRecvBuf(datagram.data(), static_cast<int>(datagram.size()), 0) != 1) continue;
        // width and height are overwritten by each frame, so the checks below test the last one.
        const unsigned char* frame = assembler.GetVideoFrame(length, width, height, timestamp);
        ++frames;
        decoder.decode(frame, length);
    }
    decoder.finish();

    // Exactly one rebuilt access unit per reference picture: none lost, none split.
    EXPECT_EQ(frames, reference.size());
    EXPECT_EQ(decoder.errors, 0);
    // The same checksums in the same order, so every picture equals the one from the clip's own
    // decode.
    EXPECT_EQ(decoder.pictures, reference);
    EXPECT_EQ(width, static_cast<unsigned int>(c.spec.width));
    EXPECT_EQ(height, static_cast<unsigned int>(c.spec.height));
    // When no log file was written there is no text, and the check passes.
    const std::string text = log.GetCurrentPath().empty() ? "" : testsupport::readFile(log.GetCurrentPath());
    EXPECT_EQ(text.find("The frame is not full"), std::string::npos) << text;
}

// Both packetisers get the same four clips: baseline, high with B frames, two slices under
// zerolatency, four slices with B frames.
INSTANTIATE_TEST_SUITE_P(
    Clips, RealVideoPacketiserTest,
    ::testing::Values(VideoCase{"FfmpegBaseline", Peer::Ffmpeg, videoClip(320, 240, "baseline", 0, 1)},
                      VideoCase{"FfmpegHighWithBFrames", Peer::Ffmpeg, videoClip(640, 480, "high", 2, 1)},
                      VideoCase{"FfmpegZerolatencyTwoSlices", Peer::Ffmpeg, videoClip(640, 480, "baseline", 0, 2, "-tune zerolatency")},
                      VideoCase{"FfmpegFourSlicesWithBFrames", Peer::Ffmpeg, videoClip(640, 480, "high", 2, 4)},
                      VideoCase{"GStreamerBaseline", Peer::GStreamer, videoClip(320, 240, "baseline", 0, 1)},
                      VideoCase{"GStreamerHighWithBFrames", Peer::GStreamer, videoClip(640, 480, "high", 2, 1)},
                      VideoCase{"GStreamerZerolatencyTwoSlices", Peer::GStreamer, videoClip(640, 480, "baseline", 0, 2, "-tune zerolatency")},
                      VideoCase{"GStreamerFourSlicesWithBFrames", Peer::GStreamer, videoClip(640, 480, "high", 2, 4)}),
    [](const auto& info) { return std::string(info.param.name); });

class RealAudioPacketiserTest : public ::testing::TestWithParam<Peer> {};

TEST_P(RealAudioPacketiserTest, AdtsFramesDecodeWithFaad) {
    // A one-second audio-only clip at 24000 Hz.
    testsupport::ClipSpec spec;
    spec.video = false;
    spec.audioRate = 24000;
    spec.seconds = 1.0;
    const std::string clip = testsupport::makeClip(spec);
    const auto datagrams = rtptest::captureDatagrams(audioCommand(GetParam(), clip));
    ASSERT_FALSE(datagrams.empty());

    testsupport::TempDir dir;
    CLog log(dir.path(), "rtp", 15);
    CRtpFrameAssembler assembler(&log);
    // The session's rate value is twice the AAC core rate.
    assembler.SetAudioRate(48000);
    NeAACDecHandle decoder = NeAACDecOpen();
    bool initialised = false;
    int decoded = 0;
    for (const auto& datagram : datagrams) {
        // Every datagram must complete exactly one ADTS frame (the last argument 1 marks audio).
        ASSERT_EQ(assembler.ProcessRecvBuf(datagram.data(), static_cast<int>(datagram.size()), 1), 1);
        unsigned int length = 0;
        // const_cast because FAAD2's functions take a non-const pointer.
        auto* frame = const_cast<unsigned char*>(assembler.GetAudioFrame(length));
        if (!initialised) {
            unsigned long rate = 0;
            unsigned char channels = 0;
            // The decoder is configured from the first frame's ADTS header; a negative result
            // means the header was not understood.
            ASSERT_GE(NeAACDecInit(decoder, frame, length, &rate, &channels), 0);
            EXPECT_EQ(channels, 2);
            EXPECT_TRUE(rate == 24000 || rate == 48000) << rate;
            initialised = true;
        }
        NeAACDecFrameInfo info;
        NeAACDecDecode(decoder, &info, frame, length);
        EXPECT_EQ(info.error, 0) << NeAACDecGetErrorMessage(info.error);
        // The whole buffer is consumed, so the assembler's frame holds exactly one ADTS frame,
        // with no bytes left over.
        EXPECT_EQ(info.bytesconsumed, length);
        ++decoded;
    }
    NeAACDecClose(decoder);
    // One packet per frame of the clip; the payloaders may leave out the encoder's priming
    // frame, which the clip's edit list hides, and GStreamer the last one.
    EXPECT_EQ(decoded, static_cast<int>(datagrams.size()));
    EXPECT_LE(decoded, clipAudioFrames(clip));
    EXPECT_GE(decoded, clipAudioFrames(clip) - 2);
}

// Test names come from the peer, giving Ffmpeg and GStreamer cases.
INSTANTIATE_TEST_SUITE_P(Peers, RealAudioPacketiserTest, ::testing::Values(Peer::Ffmpeg, Peer::GStreamer),
                         [](const auto& info) { return info.param == Peer::Ffmpeg ? "Ffmpeg" : "GStreamer"; });

}  // namespace
