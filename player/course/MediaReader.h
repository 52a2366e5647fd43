// The container reader: opens one MP4 clip with ffmpeg and hands out its packets as
// self-contained frames (H.264 in Annex B form, AAC behind an ADTS header), and seeks in it.
#pragma once

#include <cstdint>
#include <mutex>

struct AVFormatContext;
struct AVBSFContext;
struct AVCodecParameters;

// Streams of a clip that the per-stream tables hold; streams of a higher index are ignored.
constexpr int MEDIA_MAX_STREAMS = 10;

// Bits of MediaReaderContext::nAudioDoubling.
constexpr int MEDIA_DOUBLE_RATE = 1;      // the stream's rate is twice its AAC configuration's
constexpr int MEDIA_DOUBLE_CHANNELS = 2;  // the stream's channels are twice its configuration's

// One clip being read. Owned by the course reader; reset before every clip.
struct MediaReaderContext {
    // Keeps reading and seeking apart.
    std::mutex Lock;
    AVFormatContext* pFormatCtx = nullptr;
    // "h264_mp4toannexb" of each video stream whose set-up data are in avcC form.
    AVBSFContext* pBsf[MEDIA_MAX_STREAMS] = {};
    // Borrowed from the format context.
    AVCodecParameters* pVideoCodecPar[MEDIA_MAX_STREAMS] = {};
    AVCodecParameters* pAudioCodecPar = nullptr;
    int nVideoStreamCount = 0;
    int nWidth[MEDIA_MAX_STREAMS] = {};
    int nHeight[MEDIA_MAX_STREAMS] = {};
    int nVideoStream = -1;
    // The codec of the first video stream; clips whose pictures are not H.264 are refused.
    int nVideoCodecId = 0;
    int nAudioCodecId = 0;
    int nAudioStream = -1;
    int nSampleRate = 0;
    int nChannels = 0;
    int nAudioDoubling = 0;
    int nSampleFormat = 0;
    int nBitRate = 0;
    // Milliseconds: the longest stream of the clip.
    std::int64_t nDuration = 0;
    int bEndOfInput = 0;
    int bSkipFilter = 0;
    int bAddAdts = 1;
};

// One packet, ready for the engine. The data are the frame's own (malloc), freed with
// MediaFreeFrame.
struct MediaFrame {
    int nStreamIndex = 0;
    int nAudio = 0;
    int nKey = 0;
    // Milliseconds on the clip's own time line: the decoding timestamp, else the presentation one.
    std::int64_t nTime = 0;
    int nSize = 0;
    unsigned char* pData = nullptr;
};

// Once per process: sets ffmpeg's log level (48, debug) and routes its log into the debug channel.
void MediaLibraryInit();

// Empties the context for the next clip. The context must not hold an open clip.
void MediaResetContext(MediaReaderContext* pCtx);

// 0 on success, else the negative ffmpeg error (AVERROR_DECODER_NOT_FOUND for a clip whose
// pictures are in another codec than H.264).
int MediaOpenInput(MediaReaderContext* pCtx, const char* pPath);

// The name of the video codec for which the last MediaOpenInput refused the clip; null when
// it did not refuse it for its codec.
const char* MediaRefusedCodec(const MediaReaderContext* pCtx);

// 0 with a filled frame; -1 at the end of the clip or on any failure (size 0, no data).
int MediaReadFrame(MediaReaderContext* pCtx, MediaFrame* pFrame);

// Seeks to the key frame at or before nTimeMs; the result of avformat_seek_file.
int MediaSeekTo(MediaReaderContext* pCtx, int nTimeMs);

// Closes the clip and its filters. Closing a closed context does nothing.
void MediaCloseInput(MediaReaderContext* pCtx);

// Frees the frame's data; size 0 and no data afterwards.
void MediaFreeFrame(MediaFrame* pFrame);

// Writes the 7-byte ADTS header of a raw AAC packet of nPacketLen bytes (AAC LC, one raw
// data block, buffer fullness 0x7CF).
void MediaMakeAdtsHeader(unsigned char* pHeader, int nPacketLen, int nSampleRate, int nChannels);

// The rate of the PCM an AAC decoder makes of the clip's audio frames: the rate in their ADTS
// headers, doubled at 24000 Hz and below, where decoders upsample for implicit SBR. Other
// codecs: the stream's rate. 0 without audio.
int MediaDecodedSampleRate(const MediaReaderContext* pCtx);
