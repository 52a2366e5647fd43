// The container reader over libavformat: clip parameters, frames with Annex B video and ADTS
// audio, seeking. Its traces and ffmpeg's own log go to the debug channel.
#include "player/course/MediaReader.h"

#include "platform/system/DebugChannel.h"
#include "player/shell/TextHelpers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr int kAdtsHeaderLen = 7;
constexpr int kFfmpegLogLevel = 48;  // AV_LOG_DEBUG
// This is the AAC sampling-frequency table in index order, as ADTS headers and AudioSpecificConfig
// number it; SampleRateIndex and TakeAudioStream read it by position.
constexpr int kSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};
constexpr int kSampleRateCount = sizeof(kSampleRates) / sizeof(kSampleRates[0]);
// Decoders upsample AAC at this rate and below twice (implicit SBR).
constexpr int kImplicitSbrMaxRate = 24000;

// MediaLibraryInit installs this as ffmpeg's log callback. Messages above the level set there, and
// every message while the debug channel is off, are dropped before any formatting.
void RouteFfmpegLog(void* pAvClass, int nLevel, const char* pFormat, va_list vaArgs) {
    if (nLevel > av_log_get_level() || !platform::debugEnabled()) return;
    // av_log_format_line2 keeps here whether the next text starts a new line and so gets the
    // context prefix. One per thread keeps the partial lines of different threads from sharing
    // that state.
    static thread_local int s_nPrintPrefix = 1;
    char szLine[1024];
    av_log_format_line2(pAvClass, nLevel, pFormat, vaArgs, szLine, sizeof(szLine), &s_nPrintPrefix);
    platform::debugOutput(szLine);
}

int SampleRateIndex(int nSampleRate) {
    for (int i = 0; i < kSampleRateCount; ++i)
        if (kSampleRates[i] == nSampleRate) return i;
    // A rate outside the table, such as 50000, gives 15, which no entry has.
    return 15;
}

// Milliseconds of a stream time; 0 when the time or the time base is unusable.
std::int64_t ToMilliseconds(std::int64_t nTime, AVRational tb) {
    if (nTime == AV_NOPTS_VALUE || tb.num <= 0 || tb.den <= 0) return 0;
    // The result is truncated toward zero: 180050 ticks at 1/90000 are 2000.55 ms and give 2000.
    return av_rescale_q_rnd(nTime, tb, AVRational{1, 1000}, AV_ROUND_ZERO);
}

int ClampToInt(std::int64_t nValue) {
    return nValue > INT_MAX ? INT_MAX : nValue < INT_MIN ? INT_MIN : static_cast<int>(nValue);
}

// "h264_mp4toannexb" for a stream; nullptr when ffmpeg cannot make one.
AVBSFContext* MakeAnnexBFilter(const AVStream* pStream) {
    const AVBitStreamFilter* pFilter = av_bsf_get_by_name("h264_mp4toannexb");
    AVBSFContext* pBsf = nullptr;
    if (!pFilter || av_bsf_alloc(pFilter, &pBsf) < 0) return nullptr;
    pBsf->time_base_in = pStream->time_base;
    // When the copy or the init fails, av_bsf_free also nulls pBsf, so every failure returns
    // nullptr.
    if (avcodec_parameters_copy(pBsf->par_in, pStream->codecpar) < 0 || av_bsf_init(pBsf) < 0) av_bsf_free(&pBsf);
    return pBsf;
}

void TakeAudioStream(MediaReaderContext* pCtx, int nIndex, const AVCodecParameters* pPar) {
    // This runs for each non-video stream, so when there are several, the one of highest index
    // below MEDIA_MAX_STREAMS is the one kept.
    pCtx->nAudioStream = nIndex;
    // Fields the container leaves unset take defaults: 44100 Hz, two channels, sample format 1.
    pCtx->nSampleRate = pPar->sample_rate < 1 ? 44100 : pPar->sample_rate;
    pCtx->nChannels = pPar->ch_layout.nb_channels <= 0 ? 2 : pPar->ch_layout.nb_channels;
    pCtx->nSampleFormat = pPar->format < 0 ? 1 : pPar->format;
    pCtx->nBitRate = ClampToInt(pPar->bit_rate);
    pCtx->nAudioCodecId = pPar->codec_id == AV_CODEC_ID_NONE ? AV_CODEC_ID_AAC : pPar->codec_id;
    // These parameters are borrowed: they are valid until MediaCloseInput closes the format
    // context, and it clears this pointer then.
    pCtx->pAudioCodecPar = const_cast<AVCodecParameters*>(pPar);
    pCtx->nAudioDoubling = 0;
    if (pPar->extradata && pPar->extradata_size >= 2) {
        // AudioSpecificConfig: 5 bits object type, 4 bits frequency index, 4 bits channels.
        const int nFreqIndex = ((pPar->extradata[0] & 7) << 1) | (pPar->extradata[1] >> 7);
        const int nChannelConfig = (pPar->extradata[1] >> 3) & 15;
        // Indexes 13 to 15 fall outside the table and set no flag.
        if (nFreqIndex < kSampleRateCount && kSampleRates[nFreqIndex] * 2 == pCtx->nSampleRate)
            pCtx->nAudioDoubling |= MEDIA_DOUBLE_RATE;
        if (nChannelConfig * 2 == pCtx->nChannels) pCtx->nAudioDoubling |= MEDIA_DOUBLE_CHANNELS;
    }
}

// Copies an audio packet, behind an ADTS header where the packet is raw AAC.
int FillAudioFrame(const MediaReaderContext* pCtx, const AVPacket* pPkt, MediaFrame* pFrame) {
    // A packet of digital silence is shorter than a header (6 bytes from ffmpeg's encoder)
    // and still needs one, or it is lost with its time.
    const bool bHasAdts = pPkt->size >= kAdtsHeaderLen && pPkt->data[0] == 0xFF && (pPkt->data[1] & 0xF0) == 0xF0;
    const bool bAdts = pCtx->bAddAdts && pCtx->nAudioCodecId == AV_CODEC_ID_AAC && !bHasAdts;
    const int nHeader = bAdts ? kAdtsHeaderLen : 0;
    auto* pData = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(pPkt->size) + nHeader));
    if (!pData) return -1;
    if (bAdts) {
        // The header carries the configuration's own rate and channels, so any doubling found in
        // TakeAudioStream is halved back: 48000 Hz with MEDIA_DOUBLE_RATE is written as 24000.
        const int nRate = pCtx->nAudioDoubling & MEDIA_DOUBLE_RATE ? pCtx->nSampleRate / 2 : pCtx->nSampleRate;
        const int nChannels = pCtx->nAudioDoubling & MEDIA_DOUBLE_CHANNELS ? pCtx->nChannels / 2 : pCtx->nChannels;
        MediaMakeAdtsHeader(pData, pPkt->size, nRate, nChannels);
    }
    std::memcpy(pData + nHeader, pPkt->data, pPkt->size);
    pFrame->nAudio = 1;
    pFrame->nKey = 1;
    // The size counts the header. The buffer is the frame's, and the caller releases it with
    // MediaFreeFrame.
    pFrame->nSize = pPkt->size + nHeader;
    pFrame->pData = pData;
    return 0;
}

int FillVideoFrame(const AVPacket* pPkt, MediaFrame* pFrame) {
    auto* pData = static_cast<unsigned char*>(std::malloc(pPkt->size));
    if (!pData) {
        DebugTrace("MediaReadFrame malloc %d fail!\n", pPkt->size);
        return -1;
    }
    std::memcpy(pData, pPkt->data, pPkt->size);
    pFrame->nAudio = 0;
    // The key flag is copied from the packet, after the filter for streams that have one.
    pFrame->nKey = pPkt->flags & AV_PKT_FLAG_KEY ? 1 : 0;
    pFrame->nSize = pPkt->size;
    pFrame->pData = pData;
    return 0;
}

}  // namespace

void MediaLibraryInit() {
    static std::once_flag s_Once;
    // call_once runs the set-up exactly once even when first calls race; the other callers wait
    // for it to finish.
    std::call_once(s_Once, [] {
        avformat_network_init();
        av_log_set_level(kFfmpegLogLevel);
        av_log_set_callback(RouteFfmpegLog);
    });
}

void MediaResetContext(MediaReaderContext* pCtx) {
    if (!pCtx) return;
    // Closing first frees the filters and the format context before the tables that point into
    // them are cleared.
    MediaCloseInput(pCtx);
    for (int i = 0; i < MEDIA_MAX_STREAMS; ++i) {
        pCtx->pVideoCodecPar[i] = nullptr;
        pCtx->nWidth[i] = 0;
        pCtx->nHeight[i] = 0;
    }
    pCtx->pAudioCodecPar = nullptr;
    pCtx->nVideoStreamCount = 0;
    pCtx->nVideoStream = -1;
    pCtx->nVideoCodecId = 0;
    pCtx->nAudioCodecId = 0;
    pCtx->nAudioStream = -1;
    pCtx->nSampleRate = 0;
    pCtx->nChannels = 0;
    pCtx->nAudioDoubling = 0;
    pCtx->nSampleFormat = 0;
    pCtx->nBitRate = 0;
    pCtx->nDuration = 0;
    pCtx->bEndOfInput = 0;
    pCtx->bSkipFilter = 0;
    // ADTS headers are on after a reset; clearing bAddAdts afterwards yields raw AAC packets.
    pCtx->bAddAdts = 1;
}

int MediaOpenInput(MediaReaderContext* pCtx, const char* pPath) {
    if (!pCtx || !pPath) return AVERROR(EINVAL);
    // Only the open clip is closed here; the stream fields are not cleared. MediaResetContext must
    // therefore have run, because nVideoStream -1 is what lets the first video stream be taken.
    MediaCloseInput(pCtx);
    int nRet = avformat_open_input(&pCtx->pFormatCtx, pPath, nullptr, nullptr);
    if (nRet < 0) {
        DebugTrace("Cannot open input file %s \n", pPath);
        return nRet;
    }
    nRet = avformat_find_stream_info(pCtx->pFormatCtx, nullptr);
    if (nRet < 0) {
        DebugTrace("Cannot find stream information\n");
        MediaCloseInput(pCtx);
        return nRet;
    }
    const unsigned int nStreams = pCtx->pFormatCtx->nb_streams;
    // Streams from index MEDIA_MAX_STREAMS on are neither timed nor taken, matching the size of
    // the per-stream tables.
    for (unsigned int i = 0; i < nStreams && i < MEDIA_MAX_STREAMS; ++i) {
        const AVStream* pStream = pCtx->pFormatCtx->streams[i];
        const AVCodecParameters* pPar = pStream->codecpar;
        if (pStream->duration > 0) {
            const std::int64_t nMs = ToMilliseconds(pStream->duration, pStream->time_base);
            // nDuration keeps the longest stream: video of 60000 ms and audio of 60020 ms give
            // 60020.
            if (nMs > pCtx->nDuration) pCtx->nDuration = nMs;
        }
        if (pPar->codec_type != AVMEDIA_TYPE_VIDEO) {
            TakeAudioStream(pCtx, static_cast<int>(i), pPar);
            continue;
        }
        // Only the first video stream sets nVideoStream and has its codec checked; later video
        // streams are recorded as they come.
        if (pCtx->nVideoStream < 0) {
            pCtx->nVideoStream = static_cast<int>(i);
            pCtx->nVideoCodecId = pPar->codec_id;
            // The engine decodes H.264 pictures only: a clip of another codec would show none.
            if (pPar->codec_id != AV_CODEC_ID_H264) {
                DebugTrace("Unsupported video codec %s\n", avcodec_get_name(pPar->codec_id));
                // The close leaves pFormatCtx null while nVideoStream and nVideoCodecId stay set,
                // which is the state MediaRefusedCodec looks for.
                MediaCloseInput(pCtx);
                return AVERROR_DECODER_NOT_FOUND;
            }
        }
        pCtx->nWidth[i] = pPar->width;
        pCtx->nHeight[i] = pPar->height;
        // Set-up data whose first byte is 1 is an avcC record, starting with its version field.
        // Annex B data starts with a start code instead and needs no filter.
        if (pPar->extradata && pPar->extradata_size > 0 && pPar->extradata[0] == 1) {
            pCtx->pBsf[i] = MakeAnnexBFilter(pStream);
            if (!pCtx->pBsf[i]) {
                DebugTrace("Cannot init h264_mp4toannexb\n");
                MediaCloseInput(pCtx);
                return AVERROR(ENOMEM);
            }
        }
        pCtx->pVideoCodecPar[i] = const_cast<AVCodecParameters*>(pPar);
        ++pCtx->nVideoStreamCount;
    }
    return 0;
}

const char* MediaRefusedCodec(const MediaReaderContext* pCtx) {
    if (!pCtx || pCtx->pFormatCtx || pCtx->nVideoStream < 0 || pCtx->nVideoCodecId == AV_CODEC_ID_H264) return nullptr;
    return avcodec_get_name(static_cast<AVCodecID>(pCtx->nVideoCodecId));
}

int MediaReadFrame(MediaReaderContext* pCtx, MediaFrame* pFrame) {
    if (!pCtx || !pFrame) return -1;
    pFrame->nSize = 0;
    pFrame->pData = nullptr;
    // The lock keeps MediaSeekTo from moving the input between reading a packet and filtering it.
    std::lock_guard lock(pCtx->Lock);
    // With no open clip, pPkt stays null, the loop is skipped, and the call ends as at the end of
    // input.
    AVPacket* pPkt = pCtx->pFormatCtx ? av_packet_alloc() : nullptr;
    int nResult = -1;
    while (pPkt && av_read_frame(pCtx->pFormatCtx, pPkt) >= 0) {
        const int nIndex = pPkt->stream_index;
        // Streams beyond the tables and empty packets are passed over.
        if (nIndex < 0 || nIndex >= MEDIA_MAX_STREAMS || pPkt->size <= 0 || !pPkt->data) {
            av_packet_unref(pPkt);
            continue;
        }
        const AVRational tb = pCtx->pFormatCtx->streams[nIndex]->time_base;
        if (nIndex == pCtx->nAudioStream) {
            nResult = FillAudioFrame(pCtx, pPkt, pFrame);
        } else {
            // With bSkipFilter set, avcC packets pass through unconverted.
            AVBSFContext* pBsf = pCtx->bSkipFilter ? nullptr : pCtx->pBsf[nIndex];
            // The filter takes the packet over and gives back the Annex B one, whose stream
            // index, flags and times are the ones to use. A packet it rejects is passed over.
            if (pBsf && (av_bsf_send_packet(pBsf, pPkt) < 0 || av_bsf_receive_packet(pBsf, pPkt) < 0 ||
                         pPkt->size <= 0)) {
                av_packet_unref(pPkt);
                continue;
            }
            nResult = FillVideoFrame(pPkt, pFrame);
        }
        if (nResult == 0) {
            pFrame->nStreamIndex = nIndex;
            // The decoding timestamp comes first. A packet with neither timestamp gets 0 through
            // ToMilliseconds.
            pFrame->nTime = ToMilliseconds(pPkt->dts != AV_NOPTS_VALUE ? pPkt->dts : pPkt->pts, tb);
        }
        break;
    }
    av_packet_free(&pPkt);
    // The end of the clip and a failed copy both land here: the frame is left empty and
    // bEndOfInput is set.
    if (nResult != 0) {
        pFrame->nSize = 0;
        pFrame->pData = nullptr;
        pCtx->bEndOfInput = 1;
    }
    return nResult;
}

int MediaSeekTo(MediaReaderContext* pCtx, int nTimeMs) {
    if (!pCtx) return AVERROR(EINVAL);
    // Milliseconds become AV_TIME_BASE units (microseconds), the unit avformat_seek_file uses with
    // stream index -1: 1500 ms gives 1500000.
    const std::int64_t nTarget = static_cast<std::int64_t>(nTimeMs) * 1000000 / 1000;
    std::lock_guard lock(pCtx->Lock);
    if (!pCtx->pFormatCtx) return AVERROR(EINVAL);
    DebugTrace("seek to time %0.3f s\n", nTarget / 1000000.0);
    const int nRet = avformat_seek_file(pCtx->pFormatCtx, -1, INT64_MIN, nTarget, INT64_MAX, 0);
    if (nRet < 0) {
        DebugTrace(" could not seek to position %0.3f\n", nTarget / 1000000.0);
        return nRet;
    }
    // Flushing drops what the filters still held from before the seek, so none of it comes out
    // ahead of the new position's packets.
    for (AVBSFContext* pBsf : pCtx->pBsf)
        if (pBsf) av_bsf_flush(pBsf);
    return nRet;
}

void MediaCloseInput(MediaReaderContext* pCtx) {
    if (!pCtx) return;
    // avformat_close_input also nulls pFormatCtx, so a second close skips this step.
    if (pCtx->pFormatCtx) avformat_close_input(&pCtx->pFormatCtx);
    for (AVBSFContext*& pBsf : pCtx->pBsf)
        if (pBsf) av_bsf_free(&pBsf);
    // These parameters belonged to the closed format context, so the borrowed pointers are dropped
    // with it.
    for (AVCodecParameters*& pPar : pCtx->pVideoCodecPar) pPar = nullptr;
    pCtx->pAudioCodecPar = nullptr;
}

void MediaFreeFrame(MediaFrame* pFrame) {
    if (!pFrame) return;
    // Data is freed only when the size is positive. Filled frames come only from non-empty
    // packets, so every filled frame has one.
    if (pFrame->nSize > 0 && pFrame->pData) std::free(pFrame->pData);
    pFrame->nSize = 0;
    pFrame->pData = nullptr;
}

void MediaMakeAdtsHeader(unsigned char* pHeader, int nPacketLen, int nSampleRate, int nChannels) {
    // The ADTS frame length counts the 7 header bytes as well as the packet.
    const int nLen = nPacketLen + kAdtsHeaderLen;
    const int nRateIndex = SampleRateIndex(nSampleRate);
    pHeader[0] = 0xFF;
    // This is the 0xFFF sync word, MPEG-4, with no CRC, which is why the header is 7 bytes.
    pHeader[1] = 0xF1;
    // For example, 44100 Hz (index 4), 2 channels and a 371-byte packet give nLen 378 and bytes 2
    // to 5 of 0x50, 0x80, 0x2F, 0x5F. The 13-bit length is spread over the low 2 bits of byte 3,
    // all of byte 4 and the top 3 bits of byte 5.
    pHeader[2] = static_cast<unsigned char>(0x40 + ((nRateIndex << 2) & 0x3C) + ((nChannels >> 2) & 1));
    pHeader[3] = static_cast<unsigned char>(((nChannels << 6) & 0xC0) + ((nLen >> 11) & 3));
    pHeader[4] = static_cast<unsigned char>((nLen >> 3) & 0xFF);
    pHeader[5] = static_cast<unsigned char>(((nLen << 5) & 0xE0) + 0x1F);
    pHeader[6] = 0x3C;
}

int MediaDecodedSampleRate(const MediaReaderContext* pCtx) {
    if (!pCtx || pCtx->nAudioStream < 0) return 0;
    if (pCtx->nAudioCodecId != AV_CODEC_ID_AAC) return pCtx->nSampleRate;
    const int nCoreRate = pCtx->nAudioDoubling & MEDIA_DOUBLE_RATE ? pCtx->nSampleRate / 2 : pCtx->nSampleRate;
    // 48000 Hz with MEDIA_DOUBLE_RATE gives a core of 24000, doubled back to 48000. 22050 Hz
    // without the flag gives 44100, and 44100 Hz stays 44100.
    return nCoreRate <= kImplicitSbrMaxRate ? nCoreRate * 2 : nCoreRate;
}
