// RTP packetization over libavformat's RTP muxer with a capturing I/O context.
#include "tools/mediaserver/RtpPacketizer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace mediaserver {

// The buffer is freed through io_->buffer rather than the pointer handed in, since libavformat may
// have replaced it. avio_context_free does not free the buffer itself.
RtpPacketizer::~RtpPacketizer() {
    if (muxer_) {
        av_write_trailer(muxer_);
        avformat_free_context(muxer_);
    }
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

// Write callback of the I/O context; each call is taken as one datagram. Bytes written outside
// write() (out_ null, as for the header or trailer) and anything shorter than a 12-byte RTP header
// are swallowed. Returning `size` tells libavformat all bytes were taken.
int RtpPacketizer::collect(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<RtpPacketizer*>(opaque);
    // RTCP (payload types 200 to 204) is never wanted; skip_rtcp should keep it away.
    if (size < 12 || !self->out_ || (data[1] >= 200 && data[1] <= 204)) return size;
    // For AAC, the muxer's output belongs to the previous frame, so it carries held_, the
    // timestamp of the last write. Example: writes stamped 0, 1024 and 2048 put 0 on the datagram
    // made during the second write. After discardHeldFrame, that stale frame's datagram is
    // dropped.
    uint32_t timestamp = self->current_;
    if (self->lagging_) {
        if (!self->heldValid_) return size;
        timestamp = self->held_;
    }
    Datagram datagram(data, data + size);
    // Bytes 4 to 7 of the RTP header hold the timestamp in big-endian order.
    datagram[4] = static_cast<uint8_t>(timestamp >> 24);
    datagram[5] = static_cast<uint8_t>(timestamp >> 16);
    datagram[6] = static_cast<uint8_t>(timestamp >> 8);
    datagram[7] = static_cast<uint8_t>(timestamp);
    self->out_->push_back(std::move(datagram));
    return size;
}

bool RtpPacketizer::open(const AVCodecParameters* parameters, int payloadType, std::string& error) {
    if (avformat_alloc_output_context2(&muxer_, nullptr, "rtp", nullptr) < 0 || !muxer_) {
        error = "the RTP muxer is not available";
        return false;
    }
    AVStream* stream = avformat_new_stream(muxer_, nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, parameters) < 0) {
        error = "cannot set up the RTP stream";
        return false;
    }
    stream->codecpar->codec_tag = 0;
    // Only AAC is treated as lagging behind by one frame.
    lagging_ = parameters->codec_id == AV_CODEC_ID_AAC;
    const int bufferSize = 4096;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    // The context is opened for writing, with `this` as opaque so that the static collect can find
    // this object.
    io_ = avio_alloc_context(buffer, bufferSize, 1, this, nullptr, &RtpPacketizer::collect, nullptr);
    if (!io_) {
        av_free(buffer);
        error = "cannot allocate the RTP output";
        return false;
    }
    // The RTP muxer sizes its packets from max_packet_size.
    io_->max_packet_size = kMaxDatagram;
    muxer_->pb = io_;
    // Marks pb as owned by the caller; the destructor frees it separately.
    muxer_->flags |= AVFMT_FLAG_CUSTOM_IO;
    muxer_->max_delay = 0;  // AAC: one access unit per packet
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "payload_type", payloadType, 0);
    av_dict_set(&options, "rtpflags", "skip_rtcp", 0);
    const int result = avformat_write_header(muxer_, &options);
    av_dict_free(&options);
    if (result < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(result, text, sizeof text);
        error = std::string("RTP muxer: ") + text;
        return false;
    }
    return true;
}

// The muxer gets its own time line (pts = dts = 0, 1, 2, … with duration 1), so it always sees
// rising times, even after a seek or a loop. The real timestamp is stamped in by collect. out_ is
// set only during this call, and avio_flush pushes buffered bytes to collect before out_ is
// cleared. held_ then becomes this frame's timestamp for the next AAC write.
bool RtpPacketizer::write(AVPacket* frame, uint32_t timestamp, std::vector<Datagram>& out) {
    frame->stream_index = 0;
    frame->pts = frame->dts = feed_++;
    frame->duration = 1;
    current_ = timestamp;
    out_ = &out;
    const int result = av_write_frame(muxer_, frame);
    avio_flush(io_);
    out_ = nullptr;
    held_ = timestamp;
    heldValid_ = true;
    return result >= 0;
}

}  // namespace mediaserver
