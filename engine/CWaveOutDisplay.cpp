// The audio output: decoder, volume, the device's prefill and queue bound, and the latency
// control.
#include "engine/CWaveOutDisplay.h"

#include "engine/EngineTrace.h"
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// A device that plays nothing for this long is taken as stalled: the frame is dropped.
constexpr auto ROOM_WAIT_LIMIT = std::chrono::milliseconds(2000);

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
    const auto wake = [this] {
        std::lock_guard room(m_csRoom);
        m_cvRoom.notify_all();
    };
    if (!bFormatSane || !m_pDevice->open(pcm, wake)) {
        ReleaseDecoder();
        EngineTrace("Audio device init failed 3 ++++++++++++++++++++++++++++++++++++++++++++\n");
        return 0;
    }
    m_nSampleRate = nSampleRate;
    m_nLastPcmLen = 0;
    m_nFrameBytes = nBlockAlign;
    m_nFrameMicros.store(0);
    m_nHeardRate.store(nSampleRate);
    m_nPrefillMs = PREFILL_MS;
    m_fRate = 1.0;
    if (m_bRateControl) m_pDevice->setRate(m_fRate);
    m_nUnderrunsSeen = m_pDevice->underruns();
    m_LastFrame = {};
    m_pDevice->setPrefill(FramesOf(m_nPrefillMs));
    m_bAbort.store(false);
    m_bOpen.store(true);
    return 1;
}

int CWaveOutDisplay::CloseDevice() {
    m_bStarted.store(false);
    std::lock_guard lock(m_csLock);
    m_bOpen.store(false);
    ReleaseDecoder();
    m_nHeardRate.store(0);
    m_Stretch.close();
    m_nStretchTempo.store(100);
    m_pDevice->close();
    m_nSampleRate = 0;
    m_nLastPcmLen = 0;
    m_nFrameMicros.store(0);
    return 1;
}

int CWaveOutDisplay::UnheardMilliseconds() const {
    const int nRate = m_nHeardRate.load();
    const std::int64_t nFrames = m_pDevice->unheardFrames();
    if (nRate <= 0 || nFrames < 0) return -1;
    // What the stretching holds is counted in frames before it: it sounds 100 / tempo as long.
    const std::int64_t nStretching = static_cast<std::int64_t>(m_Stretch.heldFrames()) * 100 / m_nStretchTempo.load();
    return static_cast<int>((nFrames + nStretching) * 1000 / nRate);
}

bool CWaveOutDisplay::SetTempo(int nPercent) {
    if (nPercent < SLOWEST_TEMPO || nPercent > FASTEST_TEMPO) return false;
    m_nTempo.store(nPercent);
    return true;
}

void CWaveOutDisplay::AbortWrite() {
    std::lock_guard room(m_csRoom);
    m_bAbort.store(true);
    m_cvRoom.notify_all();
}

void CWaveOutDisplay::Suspend() {
    std::lock_guard lock(m_csLock);
    if (!m_bOpen.load()) return;
    m_Stretch.close();
    m_nStretchTempo.store(100);
    m_pDevice->suspend();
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

// Waits until the device holds less than the queue bound. False when the player stops, the
// device is gone or stalls.
bool CWaveOutDisplay::WaitForRoom() {
    const size_t nBound = FramesOf(MAX_QUEUE_MS);
    const auto deadline = std::chrono::steady_clock::now() + ROOM_WAIT_LIMIT;
    std::unique_lock room(m_csRoom);
    while (m_pDevice->queuedFrames() >= nBound) {
        if (m_bAbort.load() || m_pDevice->lost()) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // A lost device wakes nobody: look again after a while all the same.
        m_cvRoom.wait_for(room, std::chrono::milliseconds(50));
    }
    return !m_bAbort.load();
}

void CWaveOutDisplay::FollowUnderruns() {
    const auto now = std::chrono::steady_clock::now();
    const bool bFlowing = m_LastFrame != std::chrono::steady_clock::time_point{} &&
                          now - m_LastFrame < std::chrono::milliseconds(SOURCE_PAUSE_MS);
    m_LastFrame = now;
    const uint64_t nUnderruns = m_pDevice->underruns();
    if (nUnderruns == m_nUnderrunsSeen) return;
    m_nUnderrunsSeen = nUnderruns;
    if (!bFlowing || m_nPrefillMs >= MAX_PREFILL_MS) return;
    m_nPrefillMs = std::min(m_nPrefillMs + PREFILL_STEP_MS, MAX_PREFILL_MS);
    m_pDevice->setPrefill(FramesOf(m_nPrefillMs));
    EngineTrace("audio ran dry with frames coming: prefill now %d ms\n", m_nPrefillMs);
}

// Queues the first iLen bytes of the PCM area, choosing the playback rate from what waits.
bool CWaveOutDisplay::QueuePcm(int iLen) {
    const size_t nQueued = m_pDevice->queuedFrames();
    if (m_bRateControl) {
        const bool bPlaying = m_pDevice->unheardFrames() >= 0;
        double fRate = m_fRate;
        if (nQueued > FramesOf(CATCH_UP_MS))
            fRate = CATCH_UP_RATE;
        else if (bPlaying && nQueued < FramesOf(REFILL_BELOW_MS))
            fRate = REFILL_RATE;
        else if (fRate > 1.0 && nQueued <= FramesOf(CAUGHT_UP_MS))
            fRate = 1.0;
        else if (fRate < 1.0 && (!bPlaying || nQueued >= FramesOf(m_nPrefillMs / 2)))
            fRate = 1.0;
        if (fRate != m_fRate) {
            m_fRate = fRate;
            m_pDevice->setRate(fRate);
        }
    } else if (nQueued > FramesOf(CATCH_UP_MS)) {
        return false;  // no faster playback: the frame is dropped to keep the delay short
    }
    if (!ApplyTempo()) return false;
    if (!m_Stretch.isOpen()) return WritePcm(m_pPcm.get(), static_cast<size_t>(iLen));
    m_Stretched.clear();
    if (!m_Stretch.process(m_pPcm.get(), static_cast<size_t>(iLen), m_Stretched)) {
        EngineTrace("Audio tempo failed: %s\n", m_Stretch.error());
        return false;
    }
    // The first frames only fill the filter's window: nothing comes out yet.
    return m_Stretched.empty() || WritePcm(m_Stretched.data(), m_Stretched.size());
}

bool CWaveOutDisplay::WritePcm(const uint8_t* pPcm, size_t iLen) { return WaitForRoom() && m_pDevice->write(pPcm, iLen); }

bool CWaveOutDisplay::ApplyTempo() {
    const int nWanted = m_nTempo.load();
    if (nWanted == m_nStretchTempo.load()) return true;
    if (m_Stretch.isOpen()) {
        // The sound stretched at the speed before plays out ahead of the new speed's.
        m_Stretched.clear();
        m_Stretch.drain(m_Stretched);
        if (!m_Stretched.empty()) WritePcm(m_Stretched.data(), m_Stretched.size());
    }
    m_nStretchTempo.store(100);
    if (nWanted == 100) return true;
    const platform::PcmFormat pcm{m_nSampleRate, m_nFrameBytes / 2, 16};
    if (!m_Stretch.open(pcm, nWanted / 100.0)) {
        EngineTrace("Audio tempo failed: %s\n", m_Stretch.error());
        m_nTempo.store(100);
        return true;  // played at the normal speed
    }
    m_nStretchTempo.store(nWanted);
    return true;
}

int CWaveOutDisplay::WriteFrame(const uint8_t* pData, int iLen) {
    std::lock_guard lock(m_csLock);
    if (!pData || iLen <= 0 || !m_pDevice->isOpen() || !m_hDecoder) return 0;
    int32_t iOutLen = 0;
    const bool bDecoded = m_Binding.pStartDecode(m_hDecoder, pData, iLen, m_pPcm.get(), &iOutLen) != 0 && iOutLen > 0;
    if (bDecoded) {
        iOutLen = std::min(iOutLen, static_cast<int32_t>(PCM_AREA_SIZE));  // never past the PCM area
        m_nLastPcmLen = iOutLen;
        if (m_nFrameBytes > 0 && m_nSampleRate > 0)
            m_nFrameMicros.store(static_cast<int>(std::int64_t{iOutLen} / m_nFrameBytes * 1000000 / m_nSampleRate));
        ApplyVolume(m_pPcm.get(), iOutLen, m_nVolume.load());
    } else if (m_pDevice->queuedFrames() < FramesOf(CATCH_UP_MS)) {
        // The frame had its time all the same: silence of a frame's length keeps what
        // follows in time (nothing before the first frame that decoded). With the device
        // already ahead nothing falls behind without it, and a flood of frames that decode to
        // nothing (garbage on the audio port) never holds the worker up behind its silence.
        iOutLen = m_nLastPcmLen;
        std::memset(m_pPcm.get(), 0, static_cast<size_t>(iOutLen));
    } else {
        iOutLen = 0;
    }
    if (!m_bStarted.load()) return bDecoded ? 1 : 0;
    FollowUnderruns();
    if (iOutLen > 0 && !QueuePcm(iOutLen)) return 0;
    return bDecoded ? 1 : 0;
}
