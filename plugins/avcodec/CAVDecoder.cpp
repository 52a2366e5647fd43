// Setting up, opening, feeding and closing one libavcodec decoder, and copying its pictures
// into the engine's packed YUV 4:2:0 layout.
#include "plugins/avcodec/CAVDecoder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/system/DebugChannel.h"

namespace {

struct MediaTypeCodec {
    uint32_t nType;
    AVCodecID eCodec;
};

// The accepted codes in the order they are searched, each with the decoder that serves it.
// "RWMV" stands for the remaining Windows Media Video generation, VC-1 (WMV9 Advanced).
const MediaTypeCodec kCodecs[] = {
    {FENWA_TYPE_H264, AV_CODEC_ID_H264},      {FENWA_TYPE_WMV3, AV_CODEC_ID_WMV3},
    {FENWA_TYPE_RWMV, AV_CODEC_ID_VC1},       {FENWA_TYPE_DIVX, AV_CODEC_ID_MPEG4},
    {FENWA_TYPE_MPEG, AV_CODEC_ID_MPEG2VIDEO}, {FENWA_TYPE_XVID, AV_CODEC_ID_MPEG4},
    {FENWA_TYPE_WMV2, AV_CODEC_ID_WMV2},      {FENWA_TYPE_WMA, AV_CODEC_ID_WMAV2},
};

const int kOpenAttempts = 10;
const auto kOpenRetryWait = std::chrono::milliseconds(20);
const auto kLookupWait = std::chrono::milliseconds(10);
const int kQuantiserEntries = 64;
const int kSoundBufSize = 192000;
const int kMaxSoundOutput = 63999;
const uint8_t kBlackLuma = 16;
const uint8_t kBlackChroma = 128;

const MediaTypeCodec* FindCodec(uint32_t nType) {
    for (const MediaTypeCodec& entry : kCodecs)
        if (entry.nType == nType) return &entry;
    return nullptr;
}

int64_t PackedPictureSize(int64_t nWidth, int64_t nHeight) {
    return nWidth * nHeight + 2 * (nWidth / 2) * (nHeight / 2);
}

// Copies one row. The picture goes to the engine's area and this thread does not read it
// again, so on x86 the bulk is written with non-temporal stores: it then does not evict the
// decoder's reference pictures from the cache (about half the cost of a plain copy at 1080p).
void CopyRow(uint8_t* pDst, const uint8_t* pSrc, int iLen) {
#if defined(__SSE2__)
    const int iHead = std::min(iLen, static_cast<int>((16 - (reinterpret_cast<uintptr_t>(pDst) & 15)) & 15));
    std::memcpy(pDst, pSrc, iHead);
    int iDone = iHead;
    for (; iDone + 16 <= iLen; iDone += 16) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(pDst + iDone),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + iDone)));
    }
    std::memcpy(pDst + iDone, pSrc + iDone, iLen - iDone);
#else
    std::memcpy(pDst, pSrc, iLen);
#endif
}

// Copies the overlap of a source plane into a packed destination plane and fills the rest
// of the destination black, so a picture of another size is neither over-read nor leaves
// stale or green areas. Returns the end of the destination plane.
uint8_t* CopyPlane(uint8_t* pDst, int iDstWidth, int iDstHeight, const uint8_t* pSrc, int iSrcStride,
                   int iSrcWidth, int iSrcHeight, uint8_t nBlack) {
    const int iCols = std::min(iDstWidth, iSrcWidth);
    const int iRows = std::min(iDstHeight, iSrcHeight);
    for (int iRow = 0; iRow < iRows; ++iRow) {
        CopyRow(pDst, pSrc + static_cast<ptrdiff_t>(iRow) * iSrcStride, iCols);
        if (iCols < iDstWidth) std::memset(pDst + iCols, nBlack, iDstWidth - iCols);
        pDst += iDstWidth;
    }
    const size_t nRest = static_cast<size_t>(iDstHeight - iRows) * iDstWidth;
    std::memset(pDst, nBlack, nRest);
    return pDst + nRest;
}

int16_t FloatToSample(float fValue) {
    const float fScaled = std::clamp(fValue, -1.0f, 1.0f) * 32767.0f;
    return static_cast<int16_t>(fScaled < 0 ? fScaled - 0.5f : fScaled + 0.5f);
}

}  // namespace

bool CAVDecoder::IsAccepted(uint32_t nType) { return FindCodec(nType) != nullptr; }

CAVDecoder::CAVDecoder(const CAVLibrary& library) : m_library(library) {}

CAVDecoder::~CAVDecoder() {
    // avcodec_free_context closes the codec and frees the quantiser matrices and extra data.
    m_library.avcodec_free_context(&m_pCodecCtx);
    m_library.av_frame_free(&m_pPicture);
    m_library.av_packet_free(&m_pPacket);
    m_library.av_free(m_pSoundBuf);
}

bool CAVDecoder::Open(uint32_t nType, const void* pFormat, const uint8_t* pConfig, int32_t iConfigLen) {
    const MediaTypeCodec* pEntry = FindCodec(nType);
    if (!pEntry || !pFormat) return false;

    std::this_thread::sleep_for(kLookupWait);
    const AVCodec* pCodec = m_library.avcodec_find_decoder(pEntry->eCodec);
    if (!pCodec) {
        platform::debugOutput("Fenwa_avcodec, MediaInit: no decoder for the media type\n");
        return false;
    }
    m_nMediaType = nType;
    m_pCodecCtx = m_library.avcodec_alloc_context3(pCodec);
    m_pPicture = m_library.av_frame_alloc();
    m_pPacket = m_library.av_packet_alloc();
    if (!m_pCodecCtx || !m_pPicture || !m_pPacket) return false;

    const bool bSetUp = nType == FENWA_TYPE_WMA
                            ? SetUpSound(*static_cast<const FenwaSoundFormat*>(pFormat))
                            : SetUpVideo(*static_cast<const FenwaPictureFormat*>(pFormat));
    return bSetUp && SetConfig(pConfig, iConfigLen) && OpenCodec(pCodec);
}

bool CAVDecoder::SetUpVideo(const FenwaPictureFormat& format) {
    if (FenwaVideoAreaSize(format.biWidth, format.biHeight) < 0) {
        platform::debugOutput("Fenwa_avcodec, MediaInit: picture size out of range\n");
        return false;
    }
    m_nWidth = m_pCodecCtx->width = format.biWidth;
    m_nHeight = m_pCodecCtx->height = format.biHeight;
    m_pCodecCtx->idct_algo = FF_IDCT_AUTO;
    // One thread, the caller's: no frame or slice workers.
    m_pCodecCtx->thread_count = 1;
    m_pCodecCtx->thread_type = 0;
    // The coded size (1920 x 1088 for 1080p) is what the parameter sets give the engine.
    m_pCodecCtx->apply_cropping = 0;
    const size_t nMatrixBytes = kQuantiserEntries * sizeof(uint16_t);
    m_pCodecCtx->intra_matrix = static_cast<uint16_t*>(m_library.av_mallocz(nMatrixBytes));
    m_pCodecCtx->inter_matrix = static_cast<uint16_t*>(m_library.av_mallocz(nMatrixBytes));
    return m_pCodecCtx->intra_matrix && m_pCodecCtx->inter_matrix;
}

bool CAVDecoder::SetUpSound(const FenwaSoundFormat& format) {
    m_pCodecCtx->sample_rate = static_cast<int>(format.nSamplesPerSec);
    m_pCodecCtx->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
    m_pCodecCtx->ch_layout.nb_channels = format.nChannels;
    m_pCodecCtx->block_align = format.nBlockAlign;
    m_pCodecCtx->bit_rate = static_cast<int64_t>(format.nAvgBytesPerSec) * 8;
    m_pSoundBuf = static_cast<uint8_t*>(m_library.av_mallocz(kSoundBufSize));
    m_nSoundBufSize = m_pSoundBuf ? kSoundBufSize : 0;
    return m_pSoundBuf != nullptr;
}

bool CAVDecoder::SetConfig(const uint8_t* pConfig, int32_t iConfigLen) {
    if (iConfigLen <= 0) return true;
    if (!pConfig) return false;
    // Padded and zeroed as libavcodec's bit readers expect; the context frees it.
    auto* pCopy = static_cast<uint8_t*>(m_library.av_mallocz(static_cast<size_t>(iConfigLen) +
                                                             AV_INPUT_BUFFER_PADDING_SIZE));
    if (!pCopy) return false;
    std::memcpy(pCopy, pConfig, iConfigLen);
    m_pCodecCtx->extradata = pCopy;
    m_pCodecCtx->extradata_size = iConfigLen;
    return true;
}

bool CAVDecoder::OpenCodec(const AVCodec* pCodec) {
    for (int iAttempt = 1; iAttempt <= kOpenAttempts; ++iAttempt) {
        if (m_library.avcodec_open2(m_pCodecCtx, pCodec, nullptr) >= 0) return true;
        if (iAttempt < kOpenAttempts) std::this_thread::sleep_for(kOpenRetryWait);
    }
    platform::debugOutput("Fenwa_avcodec, MediaInit: avcodec_open2 failed\n");
    return false;
}

int CAVDecoder::Decode(const uint8_t* pBuf, int32_t iLen, uint8_t* pOut, int32_t* pOutLen) {
    // An empty packet would start draining and end the stream: refuse it.
    if (!m_pCodecCtx || m_nMediaType == 0 || !pBuf || iLen <= 0 || !pOut) return 0;
    // A new stream before the last one's pictures were all taken out: those are dropped.
    if (m_bFlushing) {
        m_library.avcodec_flush_buffers(m_pCodecCtx);
        m_bFlushing = false;
    }
    m_pPacket->data = const_cast<uint8_t*>(pBuf);  // libavcodec copies unowned packet data
    m_pPacket->size = iLen;
    const int iSent = m_library.avcodec_send_packet(m_pCodecCtx, m_pPacket);
    m_pPacket->data = nullptr;
    m_pPacket->size = 0;
    // Bad data is not reported: the frame gives nothing and the next one goes on as usual.
    if (iSent < 0 && iSent != AVERROR_INVALIDDATA) return 0;

    const bool bSound = m_nMediaType == FENWA_TYPE_WMA;
    int iSoundUsed = 0;
    bool bPicture = false;
    bool bRefused = false;
    // Everything ready is taken out, so the next packet is always accepted; pictures held
    // back for reordering come out here in later calls.
    while (m_library.avcodec_receive_frame(m_pCodecCtx, m_pPicture) >= 0) {
        if (bSound) {
            iSoundUsed = AppendSound(iSoundUsed);
        } else if (CopyPicture(pOut)) {
            bPicture = true;
        } else {
            bRefused = true;
        }
    }
    if (bRefused) {
        platform::debugOutput("Fenwa_avcodec, StartDecode: picture not YUV 4:2:0\n");
        return 0;
    }
    if (bPicture) {
        *pOutLen = static_cast<int32_t>(PackedPictureSize(m_nWidth, m_nHeight));
    } else if (bSound && iSoundUsed >= 1 && iSoundUsed <= kMaxSoundOutput) {
        std::memcpy(pOut, m_pSoundBuf, iSoundUsed);
        *pOutLen = iSoundUsed;
    }
    return 1;
}

int CAVDecoder::Flush(uint8_t* pOut, int32_t* pOutLen) {
    if (!m_pCodecCtx || m_nMediaType == 0) return 0;
    // An empty packet tells libavcodec that nothing follows: it gives out what it kept back.
    if (!m_bFlushing && m_library.avcodec_send_packet(m_pCodecCtx, nullptr) < 0) return 0;
    m_bFlushing = true;
    while (m_library.avcodec_receive_frame(m_pCodecCtx, m_pPicture) >= 0) {
        // Sound left over is dropped: the stream is over.
        if (m_nMediaType == FENWA_TYPE_WMA) continue;
        if (!pOut || !CopyPicture(pOut)) continue;
        *pOutLen = static_cast<int32_t>(PackedPictureSize(m_nWidth, m_nHeight));
        return 1;
    }
    // Drained: the decoder takes packets again, as at its start.
    m_library.avcodec_flush_buffers(m_pCodecCtx);
    m_bFlushing = false;
    return 1;
}

bool CAVDecoder::CopyPicture(uint8_t* pOut) const {
    const AVFrame& picture = *m_pPicture;
    if (picture.format != AV_PIX_FMT_YUV420P && picture.format != AV_PIX_FMT_YUVJ420P) return false;
    const int iChromaWidth = (picture.width + 1) / 2;
    const int iChromaHeight = (picture.height + 1) / 2;
    pOut = CopyPlane(pOut, m_nWidth, m_nHeight, picture.data[0], picture.linesize[0], picture.width,
                     picture.height, kBlackLuma);
    pOut = CopyPlane(pOut, m_nWidth / 2, m_nHeight / 2, picture.data[1], picture.linesize[1],
                     iChromaWidth, iChromaHeight, kBlackChroma);
    CopyPlane(pOut, m_nWidth / 2, m_nHeight / 2, picture.data[2], picture.linesize[2], iChromaWidth,
              iChromaHeight, kBlackChroma);
#if defined(__SSE2__)
    _mm_sfence();  // the streamed rows are visible before the caller reads the area
#endif
    return true;
}

int CAVDecoder::AppendSound(int iUsed) const {
    const AVFrame& frame = *m_pPicture;
    const int iChannels = frame.ch_layout.nb_channels;
    const int iSamples = frame.nb_samples;
    const auto eFormat = static_cast<AVSampleFormat>(frame.format);
    if (iChannels <= 0 || iSamples <= 0) return iUsed;
    const int64_t nBytes = int64_t{iChannels} * iSamples * 2;
    if (nBytes > m_nSoundBufSize - iUsed) return iUsed;

    auto* pDst = reinterpret_cast<int16_t*>(m_pSoundBuf + iUsed);
    for (int iSample = 0; iSample < iSamples; ++iSample) {
        for (int iChannel = 0; iChannel < iChannels; ++iChannel) {
            int16_t nValue = 0;
            switch (eFormat) {
                case AV_SAMPLE_FMT_S16:
                    nValue = reinterpret_cast<const int16_t*>(frame.data[0])[iSample * iChannels + iChannel];
                    break;
                case AV_SAMPLE_FMT_S16P:
                    nValue = reinterpret_cast<const int16_t*>(frame.extended_data[iChannel])[iSample];
                    break;
                case AV_SAMPLE_FMT_FLT:
                    nValue = FloatToSample(reinterpret_cast<const float*>(frame.data[0])[iSample * iChannels + iChannel]);
                    break;
                case AV_SAMPLE_FMT_FLTP:
                    nValue = FloatToSample(reinterpret_cast<const float*>(frame.extended_data[iChannel])[iSample]);
                    break;
                default:
                    return iUsed;  // a sample format the output cannot take
            }
            *pDst++ = nValue;
        }
    }
    return iUsed + static_cast<int>(nBytes);
}
