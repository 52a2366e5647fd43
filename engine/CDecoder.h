// CDecoder: the video decoder slot of a player. Opening builds a fresh plug-in registry,
// chooses the plug-in for the media type and creates one decoder instance; decoding turns one
// compressed frame into one raw picture in the slot's own output area.
#pragma once

#include "engine/CDecoderManager.h"

#include <cstdint>
#include <memory>
#include <vector>

class CDecoder {
public:
    CDecoder();
    virtual ~CDecoder();
    CDecoder(const CDecoder&) = delete;
    CDecoder& operator=(const CDecoder&) = delete;

    // Releases the previous decoder and registry, sizes the output area for the picture size
    // (FenwaVideoAreaSize) and opens a decoder for nType at that size: 0 on success, -1 when
    // the size is out of range, the area cannot be had, or no plug-in takes the type or it
    // cannot be opened.
    int Open(uint32_t nType, int nWidth, int nHeight, uint16_t nBitCount, const uint8_t* pConfig,
             int iConfigLen);
    // Decodes one frame. Returns the output area holding the picture (its length in
    // *pOutLen, which the caller set to 0), or nullptr when no picture came out. The picture
    // stays valid until the next Decode.
    const uint8_t* Decode(const uint8_t* pData, int iLen, int32_t* pOutLen);

    // The end of the stream: a picture the decoder still holds, in the output area as from
    // Decode, or nullptr once none is left (or the plug-in cannot give them out); the decoder
    // then takes a new stream.
    const uint8_t* Flush(int32_t* pOutLen);

    bool IsOpen() const { return m_hDecoder != nullptr; }
    // The output area itself (OutputSize() bytes), for a presenter that takes the picture by
    // exchanging it with an area of its own of the same size.
    std::unique_ptr<uint8_t[]>& OutputArea() { return m_pOutput; }
    int64_t OutputSize() const { return m_nOutputSize; }

private:
    void Release();
    // The output area when the plug-in wrote a picture of a believable length into it.
    const uint8_t* CheckedOutput(int32_t* pOutLen);

    PluginBinding m_Binding;
    FenwaDecoder m_hDecoder = nullptr;
    uint32_t m_nType = 0;
    std::unique_ptr<uint8_t[]> m_pOutput;
    int64_t m_nOutputSize = 0;
    std::unique_ptr<CDecoderManager> m_pManager;
    std::vector<uint8_t> m_vecInput;  // the padded copy of the frame being decoded
};
