// The video decoder slot.
#include "engine/CDecoder.h"

#include "engine/EngineTrace.h"

#include <cstring>
#include <new>

// Holds one plug-in decoder instance and one output area reused across frames. Open first releases
// everything, sizes the area, builds a fresh registry, takes the chosen binding and creates the
// instance. Decode and Flush then have the plug-in write into that area and pass its claimed
// length through CheckedOutput. Release runs before each Open and at destruction, and it clears
// the binding so no function pointer outlives the registry that loaded it.
CDecoder::CDecoder() = default;

CDecoder::~CDecoder() { Release(); }

void CDecoder::Release() {
    try {
        // The instance is freed before the registry is dropped, while the plug-in that made it is
        // still loaded.
        if (m_hDecoder) m_Binding.pReleaseDecoder(m_hDecoder);
        m_hDecoder = nullptr;
        m_pManager.reset();
    } catch (...) {
        EngineTrace("Release error!\n");
        m_hDecoder = nullptr;
    }
    m_Binding = PluginBinding{};
}

int CDecoder::Open(uint32_t nType, int nWidth, int nHeight, uint16_t nBitCount, const uint8_t* pConfig,
                   int iConfigLen) {
    Release();
    const int64_t nAreaSize = FenwaVideoAreaSize(nWidth, nHeight);
    if (nAreaSize < 0) return -1;
    // At an unchanged size the old area is kept, so reopening at the same size allocates nothing.
    if (nAreaSize != m_nOutputSize) {
        // The area is not cleared: a plug-in writes every byte of the picture it reports.
        m_pOutput.reset();
        m_pOutput.reset(new (std::nothrow) uint8_t[nAreaSize]);
        // A failed allocation leaves the size at 0, so the next Open tries again even at the same
        // size.
        m_nOutputSize = m_pOutput ? nAreaSize : 0;
        if (!m_pOutput) return -1;
    }
    m_pManager = std::make_unique<CDecoderManager>();
    if (!m_pManager->Choose(nType, m_Binding)) return -1;
    FenwaPictureFormat format;
    std::memset(&format, 0, sizeof format);
    format.biWidth = nWidth;
    format.biHeight = nHeight;
    format.biBitCount = nBitCount;
    m_hDecoder = m_Binding.pMediaInit(nType, &format, pConfig, pConfig ? iConfigLen : 0);
    if (!m_hDecoder) return -1;
    m_nType = nType;
    return 0;
}

const uint8_t* CDecoder::Decode(const uint8_t* pData, int iLen, int32_t* pOutLen) {
    if (iLen <= 0 || !pData || !pOutLen || !m_pOutput || !m_hDecoder) return nullptr;
    try {
        // The zeroed bytes after the frame mean anything read past iLen is zeros, not an earlier
        // frame's leftovers.
        m_vecInput.resize(static_cast<size_t>(iLen) + FENWA_INPUT_PADDING);
        std::memcpy(m_vecInput.data(), pData, static_cast<size_t>(iLen));
        std::memset(m_vecInput.data() + iLen, 0, FENWA_INPUT_PADDING);
        m_Binding.pStartDecode(m_hDecoder, m_vecInput.data(), iLen, m_pOutput.get(), pOutLen);
    } catch (...) {
        return nullptr;
    }
    return CheckedOutput(pOutLen);
}

const uint8_t* CDecoder::Flush(int32_t* pOutLen) {
    if (!pOutLen || !m_pOutput || !m_hDecoder || !m_Binding.pFlushDecode) return nullptr;
    try {
        // A zero return means the plug-in holds no more pictures.
        if (!m_Binding.pFlushDecode(m_hDecoder, m_pOutput.get(), pOutLen)) return nullptr;
    } catch (...) {
        return nullptr;
    }
    return CheckedOutput(pOutLen);
}

const uint8_t* CDecoder::CheckedOutput(int32_t* pOutLen) {
    // A plug-in claiming more than the area holds is not believed.
    if (*pOutLen <= 0 || *pOutLen > m_nOutputSize) {
        *pOutLen = 0;
        return nullptr;
    }
    return m_pOutput.get();
}
