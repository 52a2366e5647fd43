// Reading MP4 files for the RTP sender.
#include "tools/mediaserver/MediaSource.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

#include <climits>

namespace mediaserver {

// Lets PacketPtr own an AVPacket like any unique_ptr: av_packet_free takes the pointer's address
// and releases the packet together with its data.
void PacketFree::operator()(AVPacket* packet) const { av_packet_free(&packet); }

namespace {

// Turns a negative libav error code into readable text for the error strings built below.
std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

// Each call takes the address of its pointer and sets it to null after freeing.
MediaSource::~MediaSource() {
    av_bsf_free(&filter_);
    avformat_close_input(&format_);
}

// Picks the first H.264 and the first AAC stream, discards every other stream, and for video
// prepares the Annex B filter that next() feeds. On failure it returns false with the reason;
// whatever was already allocated is left for the destructor to free.
bool MediaSource::open(const std::string& path, std::string& error) {
    int result = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
    if (result < 0) {
        error = "cannot open " + path + ": " + avError(result);
        return false;
    }
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVCodecParameters* parameters = format_->streams[i]->codecpar;
        // Only the first stream of each codec is kept: a second H.264 or AAC track fails both
        // tests and is marked AVDISCARD_ALL, so the demuxer drops its packets.
        if (parameters->codec_id == AV_CODEC_ID_H264 && videoIndex_ < 0) videoIndex_ = static_cast<int>(i);
        else if (parameters->codec_id == AV_CODEC_ID_AAC && audioIndex_ < 0) audioIndex_ = static_cast<int>(i);
        else format_->streams[i]->discard = AVDISCARD_ALL;
    }
    // A file whose tracks are all of other codecs has every stream discarded and is refused here.
    if (videoIndex_ < 0 && audioIndex_ < 0) {
        error = path + " has neither H.264 video nor AAC audio";
        return false;
    }
    // The filter's input parameters and time base are copied from the MP4 stream. After
    // av_bsf_init, its par_out describes the Annex B output that videoParameters() hands out.
    if (videoIndex_ >= 0) {
        const AVBitStreamFilter* annexB = av_bsf_get_by_name("h264_mp4toannexb");
        if (!annexB || av_bsf_alloc(annexB, &filter_) < 0) {
            error = "h264_mp4toannexb is not available";
            return false;
        }
        avcodec_parameters_copy(filter_->par_in, format_->streams[videoIndex_]->codecpar);
        filter_->time_base_in = format_->streams[videoIndex_]->time_base;
        if ((result = av_bsf_init(filter_)) < 0) {
            error = "h264_mp4toannexb: " + avError(result);
            return false;
        }
    }
    return true;
}

const AVCodecParameters* MediaSource::videoParameters() const { return filter_ ? filter_->par_out : nullptr; }

const AVCodecParameters* MediaSource::audioParameters() const {
    return audioIndex_ >= 0 ? format_->streams[audioIndex_]->codecpar : nullptr;
}

// Checking the index first matters because audioParameters() is null for a file without audio.
int MediaSource::audioRate() const { return audioIndex_ >= 0 ? audioParameters()->sample_rate : 0; }

int MediaSource::audioChannels() const { return audioIndex_ >= 0 ? audioParameters()->ch_layout.nb_channels : 0; }

int MediaSource::width() const { return videoIndex_ >= 0 ? format_->streams[videoIndex_]->codecpar->width : 0; }

int MediaSource::height() const { return videoIndex_ >= 0 ? format_->streams[videoIndex_]->codecpar->height : 0; }

// format_->duration is in AV_TIME_BASE units (microseconds): 95000000 gives 95.0. An unknown or
// zero length gives 0.
double MediaSource::durationSeconds() const {
    return format_->duration > 0 ? static_cast<double>(format_->duration) / AV_TIME_BASE : 0.0;
}

// Moves every packet the filter has ready into ready_, with times converted from the filter's
// output time base to seconds. EAGAIN (it needs more input) and EOF both end the loop as success.
// Example: with a time base of 1/90000, a pts of 180000 becomes 2.0 seconds.
bool MediaSource::drainFilter(std::string& error) {
    while (true) {
        PacketPtr out(av_packet_alloc());
        const int result = av_bsf_receive_packet(filter_, out.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) {
            error = "h264_mp4toannexb: " + avError(result);
            return false;
        }
        const AVRational base = filter_->time_base_out;
        MediaFrame frame;
        frame.video = true;
        // A missing pts becomes 0, and a missing dts falls back to the pts.
        frame.pts = out->pts == AV_NOPTS_VALUE ? 0 : out->pts * av_q2d(base);
        frame.dts = out->dts == AV_NOPTS_VALUE ? frame.pts : out->dts * av_q2d(base);
        frame.duration = out->duration * av_q2d(base);
        frame.packet = std::move(out);
        ready_.push_back(std::move(frame));
    }
}

// Reads packets until ready_ holds at least one frame, then hands out the oldest. One video packet
// can yield no filtered packet or several, so several reads may be needed. A packet belonging to
// neither stream is freed when `packet` goes out of scope, and reading goes on.
MediaSource::Next MediaSource::next(MediaFrame& frame, std::string& error) {
    while (ready_.empty()) {
        PacketPtr packet(av_packet_alloc());
        const int result = av_read_frame(format_, packet.get());
        // End of file is reported only once ready_ is empty, because the loop runs only then.
        if (result == AVERROR_EOF) return Next::end;
        if (result < 0) {
            error = "reading the file: " + avError(result);
            return Next::failed;
        }
        if (packet->stream_index == audioIndex_) {
            const AVRational base = format_->streams[audioIndex_]->time_base;
            MediaFrame audio;
            // Audio uses the same conversion as drainFilter, but with the audio stream's own time
            // base.
            audio.pts = packet->pts == AV_NOPTS_VALUE ? 0 : packet->pts * av_q2d(base);
            audio.dts = packet->dts == AV_NOPTS_VALUE ? audio.pts : packet->dts * av_q2d(base);
            audio.duration = packet->duration * av_q2d(base);
            audio.packet = std::move(packet);
            ready_.push_back(std::move(audio));
        } else if (packet->stream_index == videoIndex_) {
            // The filter takes the packet over; everything is read back from its output.
            const int sent = av_bsf_send_packet(filter_, packet.get());
            if (sent < 0) {
                error = "h264_mp4toannexb: " + avError(sent);
                return Next::failed;
            }
            if (!drainFilter(error)) return Next::failed;
        }
    }
    // Frames leave in the order they came out of the demuxer and the filter.
    frame = std::move(ready_.front());
    ready_.pop_front();
    return Next::frame;
}

// Drops queued frames and resets the filter so that nothing from before the jump is handed out. It
// then seeks across all streams (index -1) in AV_TIME_BASE units, with no bound on either side.
// Example: 12.5 seconds gives a target of 12500000. The result only says whether libavformat
// accepted the seek.
bool MediaSource::seek(double seconds) {
    ready_.clear();
    if (filter_) av_bsf_flush(filter_);
    const auto target = static_cast<int64_t>(seconds * AV_TIME_BASE);
    return avformat_seek_file(format_, -1, INT64_MIN, target, INT64_MAX, 0) >= 0;
}

}  // namespace mediaserver
