// The container reader on real clips made with ffmpeg: Annex B video, ADTS audio, times,
// seeking, the end of a clip, and clips whose streams or audio set-up do not fit its tables.
#include "platform/system/DebugChannel.h"
#include "player/course/MediaReader.h"
#include "tests/support/MediaClips.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdlib>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testsupport::ClipSpec;
using testsupport::makeClip;
using testsupport::TempDir;

// A context with its clip, closed at the end of the test.
struct OpenClip {
    // Initialises the library, resets the new context and opens the clip. result keeps
    // MediaOpenInput's return, which the tests expect as 0 on success and negative on failure, so
    // an open failure is asserted on rather than thrown.
    explicit OpenClip(const std::string& path) {
        MediaLibraryInit();
        MediaResetContext(ctx.get());
        result = MediaOpenInput(ctx.get(), path.c_str());
    }
    // Closes unconditionally, including after a failed open or after a test closed the input
    // itself.
    ~OpenClip() { MediaCloseInput(ctx.get()); }

    // Every frame to the end of the clip.
    std::vector<std::pair<MediaFrame, std::vector<unsigned char>>> ReadAll() {
        std::vector<std::pair<MediaFrame, std::vector<unsigned char>>> frames;
        MediaFrame frame;
        while (MediaReadFrame(ctx.get(), &frame) == 0) {
            // The bytes are copied before MediaFreeFrame releases the frame, so the returned
            // copies outlive it. The loop stops at the first non-zero return, -1 at the end of the
            // clip.
            frames.emplace_back(frame, std::vector<unsigned char>(frame.pData, frame.pData + frame.nSize));
            MediaFreeFrame(&frame);
        }
        return frames;
    }

    std::unique_ptr<MediaReaderContext> ctx = std::make_unique<MediaReaderContext>();
    int result = -1;
};

// The packets libavformat itself gives for a file, per stream.
std::vector<std::vector<unsigned char>> PlainPackets(const std::string& path, int nStream) {
    // Reads with libavformat alone, with no bitstream filter and no added header, to give the
    // reference packets of stream nStream that the reader's output is compared against. A failed
    // open throws, which gtest reports as a failure of the test.
    AVFormatContext* pFmt = nullptr;
    if (avformat_open_input(&pFmt, path.c_str(), nullptr, nullptr) < 0) throw std::runtime_error("open " + path);
    avformat_find_stream_info(pFmt, nullptr);
    std::vector<std::vector<unsigned char>> packets;
    AVPacket* pPkt = av_packet_alloc();
    while (av_read_frame(pFmt, pPkt) >= 0) {
        if (pPkt->stream_index == nStream) packets.emplace_back(pPkt->data, pPkt->data + pPkt->size);
        av_packet_unref(pPkt);
    }
    av_packet_free(&pPkt);
    avformat_close_input(&pFmt);
    return packets;
}

// Copies an MP4 clip with its audio stream's AudioSpecificConfig replaced.
void RemuxWithAudioConfig(const std::string& src, const std::string& dst, const std::vector<unsigned char>& asc) {
    // The ASSERT macros return from this void function on a failing step, which stops the test at
    // that assertion; dst is then incomplete.
    AVFormatContext* pIn = nullptr;
    ASSERT_GE(avformat_open_input(&pIn, src.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(pIn, nullptr), 0);
    AVFormatContext* pOut = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&pOut, nullptr, "mp4", dst.c_str()), 0);
    for (unsigned int i = 0; i < pIn->nb_streams; ++i) {
        AVStream* pStream = avformat_new_stream(pOut, nullptr);
        avcodec_parameters_copy(pStream->codecpar, pIn->streams[i]->codecpar);
        // A codec_tag of 0 lets the mp4 muxer choose the tag for each copied stream instead of
        // keeping the input's.
        pStream->codecpar->codec_tag = 0;
        pStream->time_base = pIn->streams[i]->time_base;
        if (pStream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            // The mp4 muxer writes the audio extradata as the AudioSpecificConfig, so it is
            // replaced by asc. The buffer carries AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes past
            // its end, as libavcodec requires for extradata.
            av_freep(&pStream->codecpar->extradata);
            pStream->codecpar->extradata =
                static_cast<uint8_t*>(av_mallocz(asc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            std::copy(asc.begin(), asc.end(), pStream->codecpar->extradata);
            pStream->codecpar->extradata_size = static_cast<int>(asc.size());
        }
    }
    ASSERT_GE(avio_open(&pOut->pb, dst.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(pOut, nullptr), 0);
    AVPacket* pPkt = av_packet_alloc();
    while (av_read_frame(pIn, pPkt) >= 0) {
        // Timestamps move from the input time base to the output's, which the muxer may change
        // when writing the header. pos is cleared because input byte positions mean nothing in the
        // new file. av_interleaved_write_frame takes over the packet's reference, so the loop
        // needs no unref.
        av_packet_rescale_ts(pPkt, pIn->streams[pPkt->stream_index]->time_base,
                             pOut->streams[pPkt->stream_index]->time_base);
        pPkt->pos = -1;
        av_interleaved_write_frame(pOut, pPkt);
    }
    av_write_trailer(pOut);
    av_packet_free(&pPkt);
    avio_closep(&pOut->pb);
    avformat_free_context(pOut);
    avformat_close_input(&pIn);
}

// Looks for the three-byte start code 00 00 01, which also matches the tail of a four-byte code,
// and keeps the low five bits of the next byte, the H.264 NAL unit type.
std::set<int> NalTypes(const std::vector<unsigned char>& data) {
    std::set<int> types;
    for (std::size_t i = 0; i + 3 < data.size(); ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) types.insert(data[i + 3] & 0x1F);
    return types;
}

// These read ADTS header fields. They are the 13-bit frame length across bytes 3 to 5, which
// counts the header itself, the 4-bit sampling frequency index in byte 2, and the 3-bit channel
// configuration split over bytes 2 and 3. At least six bytes are needed.
int AdtsLength(const std::vector<unsigned char>& f) { return ((f[3] & 3) << 11) | (f[4] << 3) | (f[5] >> 5); }
int AdtsRateIndex(const std::vector<unsigned char>& f) { return (f[2] >> 2) & 15; }
int AdtsChannels(const std::vector<unsigned char>& f) { return ((f[2] & 1) << 2) | (f[3] >> 6); }

TEST(MediaReaderTest, GivesAnnexBVideoAndAdtsAudioFromAnMp4Clip) {
    ClipSpec spec;
    spec.seconds = 1.0;
    OpenClip clip(makeClip(spec));
    ASSERT_EQ(clip.result, 0);
    const MediaReaderContext& ctx = *clip.ctx;
    EXPECT_EQ(ctx.nVideoStream, 0);
    EXPECT_EQ(ctx.nVideoStreamCount, 1);
    EXPECT_EQ(ctx.nWidth[0], 320);
    EXPECT_EQ(ctx.nHeight[0], 240);
    EXPECT_NE(ctx.pBsf[0], nullptr);
    EXPECT_EQ(ctx.nAudioStream, 1);
    EXPECT_EQ(ctx.nAudioCodecId, 86018);
    EXPECT_EQ(ctx.nSampleRate, 48000);
    EXPECT_EQ(ctx.nChannels, 2);
    EXPECT_EQ(ctx.nAudioDoubling, 0);
    // A duration of at least 1000 for the one-second clip shows nDuration counts milliseconds.
    EXPECT_GE(ctx.nDuration, 1000);

    int nVideo = 0, nAudio = 0;
    // Audio and video frames come interleaved and are told apart by nAudio. Each audio frame must
    // be one whole ADTS frame whose length field equals nSize, with index 3 (48000 Hz) and two
    // channels. Video opens with a four-byte start code and advances 40 ms per frame.
    for (const auto& [frame, data] : clip.ReadAll()) {
        ASSERT_EQ(frame.nSize, static_cast<int>(data.size()));
        if (frame.nAudio) {
            ++nAudio;
            EXPECT_EQ(frame.nStreamIndex, 1);
            EXPECT_EQ(frame.nKey, 1);
            ASSERT_GT(data.size(), 7u);
            EXPECT_EQ(data[0], 0xFF);
            EXPECT_EQ(data[1], 0xF1);
            EXPECT_EQ(AdtsLength(data), frame.nSize);
            EXPECT_EQ(AdtsRateIndex(data), 3);
            EXPECT_EQ(AdtsChannels(data), 2);
        } else {
            EXPECT_EQ(frame.nStreamIndex, 0);
            ASSERT_GT(data.size(), 4u);
            EXPECT_EQ(std::vector<unsigned char>(data.begin(), data.begin() + 4), (std::vector<unsigned char>{0, 0, 0, 1}));
            // Every second frame of 25 is a key frame and carries its parameter sets.
            EXPECT_EQ(frame.nTime, nVideo * 40);
            EXPECT_EQ(frame.nKey, nVideo % 25 == 0 ? 1 : 0);
            if (nVideo == 0) {
                const std::set<int> types = NalTypes(data);
                // The first frame must hold an SPS (7), a PPS (8) and an IDR slice (5), so a
                // decoder can start from it alone.
                EXPECT_TRUE(types.count(7) && types.count(8) && types.count(5));
            }
            ++nVideo;
        }
    }
    EXPECT_EQ(nVideo, 25);
    // At 48000 Hz and 1024 samples per AAC frame, one second is about 46.9 frames; the bound of 40
    // leaves room for priming and padding.
    EXPECT_GT(nAudio, 40);

    MediaFrame frame;
    frame.nSize = 5;
    // A read after the last frame returns -1, sets bEndOfInput and clears the frame, overwriting
    // the 5 placed in nSize. A null context or null frame also gives -1.
    EXPECT_EQ(MediaReadFrame(clip.ctx.get(), &frame), -1);
    EXPECT_EQ(frame.nSize, 0);
    EXPECT_EQ(frame.pData, nullptr);
    EXPECT_EQ(ctx.bEndOfInput, 1);
    EXPECT_EQ(MediaReadFrame(nullptr, &frame), -1);
    EXPECT_EQ(MediaReadFrame(clip.ctx.get(), nullptr), -1);
}

// MPEG-TS already carries Annex B video, so no bitstream filter is set and the video packets must
// equal libavformat's own. The 90 kHz times come out in milliseconds: 10000 for the first frame
// and 10000 + 24 × 40 = 10960 for the 25th.
TEST(MediaReaderTest, PassesAnnexBVideoUnchangedAndTimesA90kHzTrackInMilliseconds) {
    ClipSpec spec;
    spec.seconds = 1.0;
    spec.container = "mpegts";
    // The first frame at ten seconds of 90 kHz ticks.
    spec.extra = "-muxdelay 0 -muxpreload 0 -output_ts_offset 10";
    const std::string path = makeClip(spec);
    OpenClip clip(path);
    ASSERT_EQ(clip.result, 0);
    EXPECT_EQ(clip.ctx->pBsf[clip.ctx->nVideoStream], nullptr);
    std::vector<std::vector<unsigned char>> video;
    std::vector<std::int64_t> times;
    for (const auto& [frame, data] : clip.ReadAll()) {
        if (frame.nAudio) continue;
        video.push_back(data);
        times.push_back(frame.nTime);
    }
    EXPECT_EQ(video, PlainPackets(path, clip.ctx->nVideoStream));
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.front(), 10000);
    EXPECT_EQ(times.back(), 10960);
}

TEST(MediaReaderTest, MakesTheAdtsHeaderOfARawAacPacket) {
    struct Case {
        int length, rate, channels;
        std::vector<unsigned char> header;
    };
    const Case cases[] = {
        {200, 48000, 2, {0xFF, 0xF1, 0x4C, 0x80, 0x19, 0xFF, 0x3C}},
        {200, 24000, 2, {0xFF, 0xF1, 0x58, 0x80, 0x19, 0xFF, 0x3C}},
        // A rate outside the table takes index 15; seven channels set the high channel bit.
        {2000, 12345, 7, {0xFF, 0xF1, 0x7D, 0xC0, 0xFA, 0xFF, 0x3C}},
    };
    // MediaMakeAdtsHeader fills seven bytes from frame length, sample rate and channel count, and
    // each case compares the whole header.
    for (const Case& c : cases) {
        std::vector<unsigned char> header(7);
        MediaMakeAdtsHeader(header.data(), c.length, c.rate, c.channels);
        EXPECT_EQ(header, c.header) << c.rate;
    }
}

// Packets from a raw ADTS stream already carry their header, so they must come out exactly as
// libavformat gives them, starting with the 0xFF sync byte, with no second header added.
TEST(MediaReaderTest, LeavesPacketsThatAlreadyCarryAnAdtsHeader) {
    ClipSpec spec;
    spec.seconds = 0.5;
    spec.video = false;
    spec.container = "adts";
    const std::string path = makeClip(spec);
    OpenClip clip(path);
    ASSERT_EQ(clip.result, 0);
    std::vector<std::vector<unsigned char>> audio;
    for (const auto& [frame, data] : clip.ReadAll()) {
        EXPECT_EQ(frame.nAudio, 1);
        audio.push_back(data);
    }
    ASSERT_FALSE(audio.empty());
    EXPECT_EQ(audio, PlainPackets(path, 0));
    EXPECT_EQ(audio.front()[0], 0xFF);
}

// The audio is encoded at 24000 Hz. The context must report 48000 with MEDIA_DOUBLE_RATE set, and
// MediaDecodedSampleRate must give 48000. Meanwhile, each ADTS header carries index 6, the 24000
// Hz core rate.
TEST(MediaReaderTest, HalvesTheHeaderRateWhenTheConfigurationSaysHalfTheStreamRate) {
    ClipSpec spec;
    spec.seconds = 0.5;
    spec.audioRate = 24000;
    TempDir dir;
    // HE-AAC, explicitly signalled: SBR object, core 24000 Hz stereo, output 48000 Hz, AAC LC.
    const std::string path = dir.file("sbr.mp4");
    RemuxWithAudioConfig(makeClip(spec), path, {0x2B, 0x11, 0x88, 0x00});
    OpenClip clip(path);
    ASSERT_EQ(clip.result, 0);
    EXPECT_EQ(clip.ctx->nSampleRate, 48000);
    EXPECT_EQ(clip.ctx->nAudioDoubling & MEDIA_DOUBLE_RATE, MEDIA_DOUBLE_RATE);
    EXPECT_EQ(MediaDecodedSampleRate(clip.ctx.get()), 48000);
    int nAudio = 0;
    for (const auto& [frame, data] : clip.ReadAll()) {
        if (!frame.nAudio) continue;
        ++nAudio;
        EXPECT_EQ(AdtsRateIndex(data), 6);
        EXPECT_EQ(AdtsChannels(data), 2);
    }
    EXPECT_GT(nAudio, 0);
}

// Indexes 13 and 14 are reserved and 15 announces an explicit rate, so none selects a table entry.
// The doubling flag must stay clear, and reading every frame, which builds ADTS headers, must
// finish. A refused open is skipped.
TEST(MediaReaderTest, ReservedFrequencyIndexesStayInsideTheRateTable) {
    ClipSpec spec;
    spec.seconds = 0.3;
    for (unsigned char index : {13, 14, 15}) {
        SCOPED_TRACE(static_cast<int>(index));
        TempDir dir;
        const std::string path = dir.file("odd.mp4");
        // AAC LC, the given frequency index, stereo (index 15 is followed by a 24-bit rate).
        const unsigned char b0 = static_cast<unsigned char>((2 << 3) | (index >> 1));
        const unsigned char b1 = static_cast<unsigned char>(((index & 1) << 7) | (2 << 3));
        RemuxWithAudioConfig(makeClip(spec), path, {b0, b1, 0x00, 0x00, 0x00});
        OpenClip clip(path);
        if (clip.result != 0) continue;
        EXPECT_EQ(clip.ctx->nAudioDoubling & MEDIA_DOUBLE_RATE, 0);
        clip.ReadAll();
    }
}

// Ten audio maps and then the video make eleven streams, with the video at index 10. No video
// stream is found and audio stream 9 is chosen. Every frame's index must stay below
// MEDIA_MAX_STREAMS, and any frame not flagged as audio must come from streams 0 to 8.
TEST(MediaReaderTest, IgnoresStreamsBeyondTheTenthWithoutWritingOutsideTheTables) {
    ClipSpec spec;
    spec.seconds = 0.5;
    TempDir dir;
    const std::string path = dir.file("many.mp4");
    std::string maps;
    for (int i = 0; i < 10; ++i) maps += " -map 0:a";
    // -c copy copies the packets without re-encoding, and the paths are single-quoted for the
    // shell.
    const std::string command = "ffmpeg -nostdin -loglevel error -y -i '" + makeClip(spec) + "'" + maps +
                                " -map 0:v -c copy '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    OpenClip clip(path);
    ASSERT_EQ(clip.result, 0);
    EXPECT_EQ(clip.ctx->nVideoStream, -1);
    EXPECT_EQ(clip.ctx->nVideoStreamCount, 0);
    EXPECT_EQ(clip.ctx->nAudioStream, 9);
    const auto frames = clip.ReadAll();
    EXPECT_FALSE(frames.empty());
    for (const auto& [frame, data] : frames) {
        EXPECT_LT(frame.nStreamIndex, MEDIA_MAX_STREAMS);
        EXPECT_TRUE(frame.nAudio == 1 || frame.nStreamIndex < 9);
    }
}

// One key frame per 25 frames of 40 ms puts key frames at 0, 1000 and 2000 ms, so target 1500 must
// land on 1000. Audio frames are read past to reach the first video frame after each seek.
TEST(MediaReaderTest, SeeksToTheKeyFrameAtOrBeforeTheTarget) {
    ClipSpec spec;
    spec.seconds = 3.0;
    OpenClip clip(makeClip(spec));
    ASSERT_EQ(clip.result, 0);
    for (const auto& [target, expected] : std::vector<std::pair<int, int>>{{2000, 2000}, {1500, 1000}, {0, 0}}) {
        SCOPED_TRACE(target);
        EXPECT_GE(MediaSeekTo(clip.ctx.get(), target), 0);
        MediaFrame frame;
        do {
            MediaFreeFrame(&frame);
            ASSERT_EQ(MediaReadFrame(clip.ctx.get(), &frame), 0);
        } while (frame.nAudio);
        EXPECT_EQ(frame.nTime, expected);
        EXPECT_EQ(frame.nKey, 1);
        MediaFreeFrame(&frame);
    }
    // After MediaCloseInput, a seek must give a negative result and a read -1.
    MediaCloseInput(clip.ctx.get());
    EXPECT_LT(MediaSeekTo(clip.ctx.get(), 0), 0);
    MediaFrame frame;
    EXPECT_EQ(MediaReadFrame(clip.ctx.get(), &frame), -1);
}

TEST(MediaReaderTest, ReportsAMissingOrBrokenClip) {
    TempDir dir;
    OpenClip missing(dir.file("none.mp4"));
    EXPECT_LT(missing.result, 0);
    // 4096 bytes of 'x' match no container, so the open fails and pFormatCtx stays null.
    OpenClip broken(dir.write("broken.mp4", std::string(4096, 'x')));
    EXPECT_LT(broken.result, 0);
    EXPECT_EQ(broken.ctx->pFormatCtx, nullptr);
}

TEST(MediaReaderTest, RoutesFfmpegsLogIntoTheDebugChannel) {
    TempDir dir;
    const std::string debugFile = dir.file("debug.txt");
    // The channel reads its target once: this test needs a process of its own (as ctest runs it).
    setenv("CORVISTO_DEBUG", debugFile.c_str(), 1);
    ASSERT_TRUE(platform::debugEnabled()) << "the debug channel was set up before this test: run it in a process of its own (--gtest_filter)";
    ClipSpec spec;
    spec.seconds = 0.3;
    OpenClip clip(makeClip(spec));
    ASSERT_EQ(clip.result, 0);
    // libavformat's mp4 demuxer logs under a class name starting with mov,mp4. Finding that text
    // in the file shows the library's log reached the debug channel.
    const std::string text = testsupport::readFile(debugFile);
    EXPECT_NE(text.find("[mov,mp4"), std::string::npos) << text.substr(0, 400);
}

}  // namespace
