// The audio output: decoder, volume, the four blocks and the latency control.
#include "engine/CWaveOutDisplay.h"

#include "engine/EngineTrace.h"
#include "platform/system/Clock.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// A device that takes no block for this long is taken as stalled: the block is dropped.
constexpr uint32_t FREE_BUFFER_WAIT_LIMIT_MS = 2000;

}  // namespace

CWaveOutDisplay::CWaveOutDisplay() : m_pDevice(platform::AudioDevice::create()) {}

CWaveOutDisplay::~CWaveOutDisplay() {
    m_bAbort.store(true);
    CloseDevice();
}

void CWaveOutDisplay::ReleaseDecoder() {
    if (m_hDecoder) m_Binding.pReleaseDecoder(m_hDecoder);
    m_hDecoder = nullptr;
}

int CWaveOutDisplay::OpenDevice(uint32_t nType, int nSampleRate, int nChannels, int nBitsPerSample,
                                uint16_t wFormatTag, int nBlockAlign, int nAvgBytesPerSec, const uint8_t* pConfig,
                                int iConfigLen) {
    m_bStarted.store(false);
    std::lock_guard lock(m_csLock);
    if (!m_pPcm) m_pPcm.reset(new (std::nothrow) uint8_t[PCM_AREA_SIZE]);
    if (!m_pPcm) {
        EngineTrace("Audio device init failed 0 ++++++++++++++++++++++++++++++++++++++++++++\n");
        return 0;
    }
    m_pManager = std::make_unique<CDecoderManager>();
    m_Binding = PluginBinding{};
    if (!m_pManager->Choose(nType, m_Binding)) {
        EngineTrace("Audio device init failed 1 ++++++++++++++++++++++++++++++++++++++++++++\n");
        return 0;
    }
    FenwaSoundFormat format{};
    format.wFormatTag = wFormatTag;
    format.nChannels = static_cast<uint16_t>(nChannels);
    format.nSamplesPerSec = static_cast<uint32_t>(nSampleRate);
    format.nAvgBytesPerSec = static_cast<uint32_t>(nAvgBytesPerSec);
    format.nBlockAlign = static_cast<uint16_t>(nBlockAlign);
    format.wBitsPerSample = static_cast<uint16_t>(nBitsPerSample);
    format.cbSize = static_cast<uint16_t>(pConfig ? iConfigLen : 0);
    m_hDecoder = m_Binding.pMediaInit(nType, &format, pConfig, pConfig ? iConfigLen : 0);
    if (!m_hDecoder) {
        EngineTrace("Audio device init failed 2 ++++++++++++++++++++++++++++++++++++++++++++\n");
        return 0;
    }
    // The device plays the decoder's PCM.
    format.wFormatTag = 1;
    format.cbSize = 0;
    EngineTrace(" %d--%d--%d--%d \r\n", nChannels, nSampleRate, nBitsPerSample, nBlockAlign);

    m_bRateControl = m_pDevice->supportsRate();
    const platform::PcmFormat pcm{nSampleRate, nChannels, nBitsPerSample};
    const bool bFormatSane = nBlockAlign > 0 && nBlockAlign == nChannels * nBitsPerSample / 8;
    if (!bFormatSane || !m_pDevice->open(pcm, [this] { m_nFreeCount.fetch_add(1); })) {
        ReleaseDecoder();
        EngineTrace("Audio device init failed 3 ++++++++++++++++++++++++++++++++++++++++++++\n");
        return 0;
    }
    m_nBlockSize = (nSampleRate >> 3) * nBlockAlign;
    m_nRoom = m_nBlockSize;
    m_nFillPos = 0;
    m_nCarry = 0;
    m_nCurrentBuffer = 0;
    m_nFreeCount.store(BUFFER_COUNT);
    try {
        m_vecBlocks.assign(static_cast<size_t>(BUFFER_COUNT) * m_nBlockSize, 0);
    } catch (const std::bad_alloc&) {
        m_pDevice->close();
        ReleaseDecoder();
        EngineTrace("Audio device init failed 4 ++++++++++++++++++++++++++++++++++++++++++++\n");
        return 0;
    }
    m_bAbort.store(false);
    m_bOpen.store(true);
    return 1;
}

int CWaveOutDisplay::CloseDevice() {
    m_bStarted.store(false);
    std::lock_guard lock(m_csLock);
    m_bOpen.store(false);
    ReleaseDecoder();
    m_pDevice->close();
    m_nCurrentBuffer = 0;
    m_nFreeCount.store(0);
    m_nRoom = m_nFillPos = m_nCarry = m_nBlockSize = 0;
    m_vecBlocks.clear();
    m_vecBlocks.shrink_to_fit();
    return 1;
}

void CWaveOutDisplay::ApplyVolume(uint8_t* pPcm, int iLen, int nVolume) {
    if (nVolume >= 100) return;
    for (int i = 0; i + 1 < iLen; i += 2) {
        int16_t nSample;
        std::memcpy(&nSample, pPcm + i, 2);
        nSample = static_cast<int16_t>(nSample * nVolume / 100);
        std::memcpy(pPcm + i, &nSample, 2);
    }
}

// Waits in 1 ms steps for a block the device has finished with. False when the player stops,
// the device is gone or stalls.
bool CWaveOutDisplay::WaitForFreeBuffer() {
    const uint32_t nStart = platform::TickCount();
    while (m_nFreeCount.load() <= 0) {
        if (m_bAbort.load() || m_pDevice->lost()) return false;
        if (platform::TickCount() - nStart > FREE_BUFFER_WAIT_LIMIT_MS) return false;
        platform::sleepMs(1);
    }
    return true;
}

// Writes the current (full) block to the device and moves to the next one.
bool CWaveOutDisplay::QueueCurrentBuffer() {
    const bool bQueued = WaitForFreeBuffer() &&
                         m_pDevice->write(m_vecBlocks.data() + static_cast<size_t>(m_nCurrentBuffer) * m_nBlockSize,
                                          static_cast<size_t>(m_nBlockSize));
    m_nCurrentBuffer = (m_nCurrentBuffer + 1) % BUFFER_COUNT;
    m_nFillPos = 0;
    m_nRoom = m_nBlockSize;
    if (bQueued) m_nFreeCount.fetch_sub(1);
    return bQueued;
}

int CWaveOutDisplay::WriteFrame(const uint8_t* pData, int iLen) {
    std::lock_guard lock(m_csLock);
    if (!pData || iLen <= 0 || !m_pDevice->isOpen() || !m_hDecoder || m_nBlockSize <= 0) return 0;
    int32_t iOutLen = 0;
    if (m_Binding.pStartDecode(m_hDecoder, pData, iLen, m_pPcm.get(), &iOutLen) == 0 || iOutLen < 1) return 0;
    iOutLen = std::min(iOutLen, static_cast<int32_t>(PCM_AREA_SIZE));  // never past the PCM area
    ApplyVolume(m_pPcm.get(), iOutLen, m_nVolume.load());
    if (!m_bStarted.load()) return 1;

    uint8_t* pCurrent = m_vecBlocks.data() + static_cast<size_t>(m_nCurrentBuffer) * m_nBlockSize;
    if (m_nRoom > iOutLen) {
        std::memcpy(pCurrent + m_nFillPos, m_pPcm.get(), static_cast<size_t>(iOutLen));
        m_nFillPos += iOutLen;
        m_nRoom -= iOutLen;
        m_nCarry = 0;
    } else {
        std::memcpy(pCurrent + m_nFillPos, m_pPcm.get(), static_cast<size_t>(m_nRoom));
        m_nFillPos = m_nBlockSize;
        m_nCarry = iOutLen - m_nRoom;
        m_nRoom = 0;
    }

    if (m_nRoom == 0) {
        const int nFree = m_nFreeCount.load();
        if (m_bRateControl) {
            if (nFree <= 1)
                m_pDevice->setRate(1.0625);
            else if (nFree > 2)
                m_pDevice->setRate(1.0);
        } else if (nFree <= 1) {
            m_nFillPos = 0;
            m_nRoom = m_nBlockSize;
            m_nCarry = 0;
            return 0;
        }
        if (!QueueCurrentBuffer()) {
            m_nCarry = 0;
            return 0;
        }
    }
    while (m_nCarry > 0) {
        const uint8_t* pSource = m_pPcm.get() + (iOutLen - m_nCarry);
        pCurrent = m_vecBlocks.data() + static_cast<size_t>(m_nCurrentBuffer) * m_nBlockSize;
        if (m_nCarry >= m_nBlockSize) {
            std::memcpy(pCurrent, pSource, static_cast<size_t>(m_nBlockSize));
            m_nCarry -= m_nBlockSize;
            if (!QueueCurrentBuffer()) {
                m_nCarry = 0;
                return 0;
            }
        } else {
            std::memcpy(pCurrent + m_nFillPos, pSource, static_cast<size_t>(m_nCarry));
            m_nFillPos += m_nCarry;
            m_nRoom -= m_nCarry;
            m_nCarry = 0;
        }
    }
    return 1;
}
