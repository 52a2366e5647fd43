// The RTP the simulator sends is valid for an outside reader: libavformat, given an SDP
// that describes the two streams, receives them and libavcodec decodes every picture and
// every audio frame without an error. Also the packet layout the player relies on: one
// AAC access unit behind a four-byte AU header section, and media going where the
// player's hello datagram came from.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <atomic>
#include <functional>

#include "tests/support/MediaClips.h"
#include "tests/support/MediaServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/tools/mediaserver/ControlClient.h"
#include "tests/tools/mediaserver/UdpReceiver.h"

using namespace mediaservertest;
using namespace std::chrono_literals;
using testsupport::MediaServerConfig;
using testsupport::MediaServerProcess;

namespace {

// A six-second stereo clip at the given audio rate, so the three-second decode window ends before
// the clip does.
std::string clipAt(int audioRate) {
    testsupport::ClipSpec spec;
    spec.seconds = 6.0;
    spec.audioRate = audioRate;
    spec.audioChannels = 2;
    return testsupport::makeClip(spec);
}

// Messages at error level or worse since the last reset; the test resets it before each decode.
std::atomic<int> libraryErrors{0};

// Lower levels are more severe in libavutil, so this counts errors, fatals and panics and prints
// only those; quieter messages are dropped.
void countErrors(void* context, int level, const char* format, va_list arguments) {
    if (level <= AV_LOG_ERROR) {
        ++libraryErrors;
        av_log_default_callback(context, level, format, arguments);
    }
}

// AudioSpecificConfig of stereo AAC-LC at `rate`, in hex.
std::string aacConfig(int rate) {
    // Sampling frequency index of the AAC table: 6 for 24000, 7 for 22050, 3 for any other rate.
    // Object type 2 fills the top 5 bits, the index the next 4 and channel configuration 2 the
    // next 4, so 24000 gives 0x1000 | 0x300 | 0x10, written as "1310".
    const int index = rate == 24000 ? 6 : rate == 22050 ? 7 : 3;
    char text[8];
    std::snprintf(text, sizeof text, "%04X", 2 << 11 | index << 7 | 2 << 3);
    return text;
}

// libavformat polls this during blocking reads; a nonzero result aborts them once the time pointed
// to has passed.
int interruptWhenLate(void* deadline) {
    return std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point*>(deadline);
}

struct Decoded {
    int pictures = 0;
    int width = 0;
    int height = 0;
    int audioFrames = 0;
    int audioRate = 0;
    int audioChannels = 0;
};

// Reads the streams an SDP describes for `duration` and decodes them.
Decoded decodeFromSdp(const std::string& sdpPath, std::chrono::seconds duration, const std::function<void()>& started) {
    Decoded result;
    AVFormatContext* input = avformat_alloc_context();
    // The first deadline also covers opening the SDP; the callback keeps a pointer to this
    // variable, so the later assignment moves it.
    auto deadline = std::chrono::steady_clock::now() + duration + 10s;
    input->interrupt_callback = {interruptWhenLate, &deadline};
    AVDictionary* options = nullptr;
    // Opening an SDP needs the file protocol for the SDP itself and udp and rtp for the streams;
    // every other protocol is refused.
    av_dict_set(&options, "protocol_whitelist", "file,udp,rtp", 0);
    // A 4 MiB receive buffer, so bursts are not lost before they are read.
    av_dict_set(&options, "buffer_size", "4194304", 0);
    if (avformat_open_input(&input, sdpPath.c_str(), nullptr, &options) < 0) {
        av_dict_free(&options);
        // ADD_FAILURE rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void.
        ADD_FAILURE() << "libavformat cannot open the SDP";
        return result;
    }
    av_dict_free(&options);
    // Called only after the input is open and its sockets bound, so the first packets, with the
    // parameter sets, are caught.
    started();
    AVCodecContext* decoders[2] = {nullptr, nullptr};
    // One decoder per stream, at most two, in the SDP's order of video then audio.
    for (unsigned i = 0; i < input->nb_streams && i < 2; ++i) {
        const AVCodec* codec = avcodec_find_decoder(input->streams[i]->codecpar->codec_id);
        decoders[i] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoders[i], input->streams[i]->codecpar);
        EXPECT_EQ(avcodec_open2(decoders[i], codec, nullptr), 0);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Reads for exactly `duration` from here; the interrupt deadline moves to five seconds past
    // that end, so a stalled read cannot hang the test.
    const auto end = std::chrono::steady_clock::now() + duration;
    deadline = end + 5s;
    while (std::chrono::steady_clock::now() < end && av_read_frame(input, packet) >= 0) {
        // Packets of any further stream are dropped.
        AVCodecContext* decoder = packet->stream_index < 2 ? decoders[packet->stream_index] : nullptr;
        if (decoder && avcodec_send_packet(decoder, packet) == 0) {
            // One packet may yield several frames; each is counted, and the last size, rate and
            // channel count are kept.
            while (avcodec_receive_frame(decoder, frame) == 0) {
                if (decoder->codec_type == AVMEDIA_TYPE_VIDEO) {
                    ++result.pictures;
                    result.width = frame->width;
                    result.height = frame->height;
                } else {
                    ++result.audioFrames;
                    result.audioRate = frame->sample_rate;
                    result.audioChannels = frame->ch_layout.nb_channels;
                }
            }
        }
        av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    for (auto* decoder : decoders) avcodec_free_context(&decoder);
    avformat_close_input(&input);
    return result;
}

// Logs in, negotiates the ports (announcing `video` and `audio` as "host:port") and returns
// the session id and the server's data ports.
struct LiveSession {
    std::string id;
    int serverAudioPort = 0;
    int serverVideoPort = 0;
};

// Sends login, then media parameters and ports for ConfID 1024; atoi turns the port texts into
// numbers.
LiveSession negotiate(ControlClient& client, const std::string& video, const std::string& audio) {
    LiveSession session;
    session.id = client.request(ControlClient::login(34100))->sessionId;
    client.request(ControlClient::mediaParam(session.id, "1024", 4));
    const auto ports = client.request(ControlClient::udpPort(session.id, "1024", 4, video, audio));
    // SndAddress carries the video port and AudSndAddress the audio port, both as plain numbers.
    session.serverVideoPort = std::atoi(ports->bodyText("GetUDPPortResp/SendPortInfoArray/SendPortInfo/SndAddress").c_str());
    session.serverAudioPort = std::atoi(ports->bodyText("GetUDPPortResp/SendPortInfoArray/SendPortInfo/AudSndAddress").c_str());
    return session;
}

}  // namespace

class MediaServerRtpTest : public ::testing::TestWithParam<int> {};

TEST_P(MediaServerRtpTest, OutsideReaderDecodesVideoAndAudio) {
    // Runs once for each AAC rate of the instantiation.
    const int audioRate = GetParam();
    MediaServerConfig config;
    config.liveMedia = clipAt(audioRate);
    MediaServerProcess server(config);
    ControlClient client;
    ASSERT_TRUE(client.connect(server.address(), 30002));

    // No hello: the server sends to the announced ports at the control connection's address.
    const int base = freePortQuad();
    const LiveSession session =
        negotiate(client, "127.0.0.1:" + std::to_string(base), "127.0.0.1:" + std::to_string(base + 2));
    testsupport::TempDir folder;
    // The SDP's ports match the announced ones; types 96 for H264 and 97 for AAC are the ones the
    // server sends, sizelength=13 and indexlength=3 fit the two-byte AU header the layout test
    // checks, and config follows the clip's rate.
    const std::string sdp = folder.write(
        "session.sdp",
        "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=corvisto\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=video " + std::to_string(base) + " RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
        "a=fmtp:96 packetization-mode=1\r\n"
        "m=audio " + std::to_string(base + 2) + " RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/" +
            std::to_string(audioRate) + "/2\r\n"
        "a=fmtp:97 profile-level-id=1;mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3;config=" +
            aacConfig(audioRate) + "\r\n");

    // The counting callback is set only around the decode, and the default one is restored after
    // it.
    libraryErrors = 0;
    av_log_set_callback(countErrors);
    // Play starts from inside the callback, once the sockets exist.
    const Decoded decoded = decodeFromSdp(sdp, 3s, [&] {
        const auto started = client.request(ControlClient::startPlay(session.id, "1024", 4, 1));
        ASSERT_TRUE(started);
        EXPECT_EQ(started->returnCode, 0);
    });
    av_log_set_callback(av_log_default_callback);

    EXPECT_EQ(libraryErrors, 0);
    // Three seconds at 25 frames per second give 75 pictures; 50 leaves room for the start.
    EXPECT_GE(decoded.pictures, 50) << "3 s of 25 frames/s";
    EXPECT_EQ(decoded.width, 320);
    EXPECT_EQ(decoded.height, 240);
    EXPECT_GE(decoded.audioFrames, 50) << "3 s of AAC frames";
    EXPECT_EQ(decoded.audioRate, audioRate);
    EXPECT_EQ(decoded.audioChannels, 2);
    EXPECT_EQ(server.stop(), 0) << server.errorOutput();
}

INSTANTIATE_TEST_SUITE_P(AacRates, MediaServerRtpTest, ::testing::Values(24000, 22050));

// The announced receivers get the media directly, since no hello is sent.
TEST(MediaServerRtpLayoutTest, AacPacketsCarryOneAccessUnitAndVideoUsesKeyFrameParameterSets) {
    MediaServerConfig config;
    config.liveMedia = clipAt(24000);
    MediaServerProcess server(config);
    ControlClient client;
    ASSERT_TRUE(client.connect(server.address(), 30002));
    UdpReceiver audio, video;
    const LiveSession session = negotiate(client, video.address(), audio.address());
    ASSERT_TRUE(client.request(ControlClient::startPlay(session.id, "1024", 4, 1)));

    // 1.5 s of audio datagrams; at least 20 are needed.
    const auto audioPackets = audio.collect(1500ms);
    ASSERT_GE(audioPackets.size(), 20u);
    for (const auto& packet : audioPackets) {
        const auto header = parseRtp(packet);
        ASSERT_TRUE(header);
        const std::size_t at = header->headerLength;
        ASSERT_GE(packet.size(), at + 5);
        // The first two bytes are the AU-headers-length in bits, and 0x0010 is 16, one header.
        EXPECT_EQ(packet[at], 0x00);
        EXPECT_EQ(packet[at + 1], 0x10) << "AU-headers-length: one 16-bit AU header";
        // A 13-bit AU size from the next two bytes, followed by a 3-bit index: bytes 0x0F 0x80
        // give 0x0F << 5 | 0x80 >> 3 = 480 + 16 = 496.
        const std::size_t auSize = (packet[at + 2] << 5) | (packet[at + 3] >> 3);
        // The size must equal every byte after the four-byte AU header section.
        EXPECT_EQ(auSize, packet.size() - at - 4) << "exactly one access unit";
    }

    // The first video packet holds the parameter sets (STAP-A with an SPS, or an SPS).
    const auto first = video.receive(5s);
    ASSERT_TRUE(first);
    const auto header = parseRtp(*first);
    ASSERT_TRUE(header);
    // The low five bits of the first payload byte are the NAL unit type.
    const int type = (*first)[header->headerLength] & 0x1F;
    EXPECT_TRUE(type == 24 || type == 7) << "NAL unit type " << type;
    // 1472 bytes fits a 1500-byte Ethernet MTU after 20 bytes of IPv4 and 8 of UDP headers; every
    // packet of the next second is held to it too.
    EXPECT_LE(first->size(), 1472u);
    for (const auto& packet : video.collect(1s)) EXPECT_LE(packet.size(), 1472u);
    EXPECT_EQ(server.stop(), 0) << server.errorOutput();
}

TEST(MediaServerRtpLayoutTest, MediaGoWhereTheHelloCameFrom) {
    MediaServerConfig config;
    config.liveMedia = clipAt(24000);
    MediaServerProcess server(config);
    ControlClient client;
    ASSERT_TRUE(client.connect(server.address(), 30002));
    UdpReceiver announcedAudio, announcedVideo, audio, video;
    const LiveSession session = negotiate(client, announcedVideo.address(), announcedAudio.address());
    // A hello naming another session is logged and ignored.
    video.sendHello(std::atoi(session.id.c_str()) + 50, server.address(), session.serverVideoPort);
    ASSERT_TRUE(server.waitForRequest("hello", {{"accepted", "0"}}));
    audio.sendHello(std::atoi(session.id.c_str()), server.address(), session.serverAudioPort);
    video.sendHello(std::atoi(session.id.c_str()), server.address(), session.serverVideoPort);
    // Accepted hellos are logged with their channel and the sender's address, which must be the
    // receiver that sent each.
    ASSERT_TRUE(server.waitForRequest("hello", {{"accepted", "1"}, {"channel", "video"}, {"from", video.address()}}));
    ASSERT_TRUE(server.waitForRequest("hello", {{"accepted", "1"}, {"channel", "audio"}, {"from", audio.address()}}));
    ASSERT_TRUE(client.request(ControlClient::startPlay(session.id, "1024", 4, 1)));

    EXPECT_TRUE(video.receive(5s));
    EXPECT_TRUE(audio.receive(5s));
    // 300 ms of nothing on the announced receivers shows that the hello addresses replaced them.
    EXPECT_TRUE(announcedVideo.collect(300ms).empty());
    EXPECT_TRUE(announcedAudio.collect(300ms).empty());
    EXPECT_EQ(server.stop(), 0) << server.errorOutput();
}

// With --log-sends each video picture sent is logged with its file position and the
// monotonic clock taken just before its first packet went, so never after that packet
// arrived; the clocks of later pictures run on.
TEST(MediaServerRtpLayoutTest, LoggedSendClockComesBeforeThePictureArrives) {
    MediaServerConfig config;
    config.liveMedia = clipAt(24000);
    config.flags = {"--log-sends"};
    MediaServerProcess server(config);
    ControlClient client;
    ASSERT_TRUE(client.connect(server.address(), 30002));
    UdpReceiver audio, video;
    const LiveSession session = negotiate(client, video.address(), audio.address());
    ASSERT_TRUE(client.request(ControlClient::startPlay(session.id, "1024", 4, 1)));
    ASSERT_TRUE(video.receive(5s));
    // Arrival time in seconds on this process's steady clock, compared directly with the logged
    // clock, which holds only if both read the same monotonic clock.
    const double arrived =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const auto first = server.waitForRequest("sent", {{"session", session.id}});
    ASSERT_TRUE(first);
    // The send clock may not be later than the arrival of the first video datagram.
    EXPECT_LE(std::stod(first->field("clock")), arrived);
    EXPECT_GE(std::stod(first->field("position")), 0.0);
    const auto later = server.waitForRequest("sent", {{"session", session.id}}, 15s, 25);
    ASSERT_TRUE(later);
    // A later picture's clock must be strictly greater than the first one's.
    EXPECT_GT(std::stod(later->field("clock")), std::stod(first->field("clock")));
    EXPECT_EQ(server.stop(), 0) << server.errorOutput();
}
