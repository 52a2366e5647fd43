// Reference decoding over libavcodec, linked directly.
#include "tests/plugins/support/ReferenceDecoder.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace plugintest {
namespace {

using ContextPtr = std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)>;

// stream.codecId is cast straight to AVCodecID, so it must hold libavcodec's own codec number. The
// unique_ptr frees the context on each throw below as well as at the caller's end.
ContextPtr openDecoder(const testsupport::StreamPackets& stream, const std::vector<uint8_t>& extradata) {
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(stream.codecId));
    if (!codec) throw std::runtime_error("no reference decoder");
    ContextPtr context(avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
    // One thread, so every frame comes back on the calling thread in a fixed order; no cropping,
    // so frames keep their coded size.
    context->thread_count = 1;
    context->apply_cropping = 0;
    if (codec->type == AVMEDIA_TYPE_VIDEO) {
        context->width = stream.width;
        context->height = stream.height;
    } else {
        context->sample_rate = stream.sampleRate;
        // The stream gives only a channel count, so the layout is left unordered with just that
        // count.
        context->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
        context->ch_layout.nb_channels = stream.channels;
        context->block_align = stream.blockAlign;
        context->bit_rate = stream.bitRate;
    }
    if (!extradata.empty()) {
        // The buffer comes from av_mallocz with zeroed padding past the end, because the decoder
        // may read beyond extradata_size. avcodec_free_context frees it with the context.
        context->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::copy(extradata.begin(), extradata.end(), context->extradata);
        context->extradata_size = static_cast<int>(extradata.size());
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0) throw std::runtime_error("reference open failed");
    return context;
}

// Feeds every packet, then the drain, and hands each frame to `take`.
void decodeAll(AVCodecContext* context, const testsupport::StreamPackets& stream,
               const std::function<void(const AVFrame&)>& take) {
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes every frame ready after each send. A negative return (more input needed, or end of
    // stream) ends the loop. The same AVFrame is reused, so `take` must copy what it keeps.
    auto receive = [&] {
        while (avcodec_receive_frame(context, frame) >= 0) take(*frame);
    };
    for (const auto& data : stream.packets) {
        packet->data = const_cast<uint8_t*>(data.data());
        packet->size = static_cast<int>(data.size());
        avcodec_send_packet(context, packet);
        receive();
    }
    // A null packet starts draining, which releases the pictures held back for reordering.
    avcodec_send_packet(context, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
}

// Pixel by pixel, independently of the plug-in's row copies.
std::vector<uint8_t> packPicture(const AVFrame& frame, int width, int height) {
    // Luma plus two half-size chroma planes; 320x240 gives 76800 + 2*160*120 = 115200 bytes. An
    // odd width or height is truncated for chroma.
    std::vector<uint8_t> packed(static_cast<size_t>(width) * height + 2 * (width / 2) * (height / 2));
    uint8_t* out = packed.data();
    // The decoded chroma planes round up: a width of 321 gives 161.
    const int planeWidth[3] = {frame.width, (frame.width + 1) / 2, (frame.width + 1) / 2};
    const int planeHeight[3] = {frame.height, (frame.height + 1) / 2, (frame.height + 1) / 2};
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? width : width / 2;
        const int h = plane == 0 ? height : height / 2;
        const uint8_t black = plane == 0 ? 16 : 128;
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = frame.data[plane] + y * frame.linesize[plane];
            for (int x = 0; x < w; ++x) *out++ = x < planeWidth[plane] && y < planeHeight[plane] ? row[x] : black;
        }
    }
    return packed;
}

}  // namespace

size_t pictureChecksum(const uint8_t* data, size_t size) {
    // std::hash is only consistent within one run, so checksums are compared only against others
    // from the same process.
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data), size));
}

ReferencePictures referencePictures(const testsupport::StreamPackets& stream,
                                    const std::vector<uint8_t>& extradata, int width, int height) {
    ContextPtr context = openDecoder(stream, extradata);
    ReferencePictures pictures;
    decodeAll(context.get(), stream, [&](const AVFrame& frame) {
        const std::vector<uint8_t> packed = packPicture(frame, width, height);
        pictures.checksums.push_back(pictureChecksum(packed.data(), packed.size()));
        // Holds the last frame's size; it stays 0 when nothing decodes.
        pictures.decodedWidth = frame.width;
        pictures.decodedHeight = frame.height;
    });
    return pictures;
}

int64_t referenceSampleCount(const testsupport::StreamPackets& stream) {
    ContextPtr context = openDecoder(stream, stream.extradata);
    int64_t samples = 0;
    decodeAll(context.get(), stream,
              [&](const AVFrame& frame) { samples += int64_t{frame.nb_samples} * frame.ch_layout.nb_channels; });
    return samples;
}

double toneFrequency(const std::vector<int16_t>& samples, int channels, int rate) {
    // A crossing counts only from below -threshold to above +threshold, so the near-silence
    // of the encoder's start-up adds none.
    const int threshold = 1000;
    // channels must be positive; a trailing partial frame is ignored.
    const size_t frames = samples.size() / channels;
    int crossings = 0;
    bool below = false;
    size_t first = 0, last = 0;
    for (size_t i = 0; i < frames; ++i) {
        const int value = samples[i * channels];
        if (value < -threshold) {
            below = true;
        } else if (below && value > threshold) {
            below = false;
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    // Whole periods over the frames they span. At 44100 Hz, 11 crossings with first 50 and last
    // 1050 give 10*44100/1000 = 441 Hz. Fewer than two crossings return 0.
    return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

}  // namespace plugintest
