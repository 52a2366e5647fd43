// One decoder instance of Fenwa_avcodec: a libavcodec context for one stream at one size,
// decoding on the calling thread. The decoder handle the engine holds points to it.
#pragma once

#include <cstdint>

#include "plugins/avcodec/CAVLibrary.h"
#include "plugins/contract/FenwaContract.h"

class CAVDecoder {
public:
    // True for the eight media type codes this plug-in accepts.
    static bool IsAccepted(uint32_t nType);

    explicit CAVDecoder(const CAVLibrary& library);
    ~CAVDecoder();
    CAVDecoder(const CAVDecoder&) = delete;
    CAVDecoder& operator=(const CAVDecoder&) = delete;

    // Sets up and opens the decoder for an accepted type; false (and nothing to use) when
    // the format is unusable or libavcodec refuses to open.
    bool Open(uint32_t nType, const void* pFormat, const uint8_t* pConfig, int32_t iConfigLen);

    // One input frame in, at most one picture (or the frame's sound) out. 1 or 0 as the
    // contract's StartDecode.
    int Decode(const uint8_t* pBuf, int32_t iLen, uint8_t* pOut, int32_t* pOutLen);
    // The end of the stream: one picture still held, or none (the decoder is then reset for a
    // new stream). 1 or 0 as the contract's FlushDecode.
    int Flush(uint8_t* pOut, int32_t* pOutLen);

private:
    bool SetUpVideo(const FenwaPictureFormat& format);
    bool SetUpSound(const FenwaSoundFormat& format);
    bool SetConfig(const uint8_t* pConfig, int32_t iConfigLen);
    bool OpenCodec(const AVCodec* pCodec);
    // Copies the picture into the packed output; false for a format other than YUV 4:2:0.
    bool CopyPicture(uint8_t* pOut) const;
    // Appends the sound frame to the sound buffer as interleaved 16-bit samples at
    // iUsed; returns the new fill level.
    int AppendSound(int iUsed) const;

    const CAVLibrary& m_library;
    AVCodecContext* m_pCodecCtx = nullptr;  // owns the quantiser matrices and the extra data
    AVFrame* m_pPicture = nullptr;          // each decoded picture or sound frame
    AVPacket* m_pPacket = nullptr;          // points at the caller's input during a call
    uint8_t* m_pSoundBuf = nullptr;         // "0WMA" only
    int m_nSoundBufSize = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    uint32_t m_nMediaType = 0;
    // The end of the stream was told to libavcodec and its last pictures are being taken out.
    bool m_bFlushing = false;
};
