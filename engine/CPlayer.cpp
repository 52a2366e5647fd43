// The player: frame intake, the worker loop, the video and audio steps, and the stop.
#include "engine/CPlayer.h"

#include "engine/AdtsConfig.h"
#include "engine/EngineTrace.h"
#include "platform/system/Clock.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <system_error>

namespace {

constexpr int ADTS_HEADER_SIZE = 7;
// A decoder keeps at most this many pictures back (H.264's reorder limit is 16).
constexpr int MAX_HELD_PICTURES = 32;
// The pace of the pictures shown at the end when the stream's own is not known, and the
// longest one taken from it.
constexpr uint32_t DEFAULT_PICTURE_INTERVAL_MS = 40;
constexpr uint32_t MAX_PICTURE_INTERVAL_MS = 200;

// 0 x 0 stands for a size not known yet.
bool VideoSizeFits(int nWidth, int nHeight) {
    return (nWidth == 0 && nHeight == 0) || FenwaVideoAreaSize(nWidth, nHeight) > 0;
}

}  // namespace

CPlayer::CPlayer() = default;

CPlayer::~CPlayer() {
    m_bStop.store(true);
    Stop();
}

bool CPlayer::Start() {
    try {
        m_Worker.start([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CPlayer::Stop() {
    m_bStop.store(true);
    m_WaveOut.AbortWrite();  // a worker waiting for a free audio block must not hold us up
    m_DataBuffer.Wake();     // nor one waiting for frames
    m_Worker.join();
    std::lock_guard audioLock(m_csAudio);
    std::lock_guard videoLock(m_csVideo);
    if (m_WaveOut.IsOpen()) m_WaveOut.CloseDevice();
    EngineTrace("audio release\n");
    if (m_MainDisplay.IsCreated()) m_MainDisplay.ReleaseDisplay();
    if (m_SecondDisplay.IsCreated()) m_SecondDisplay.ReleaseDisplay();
    EngineTrace("video release\n");
    m_bReleased.store(true);
    m_DataBuffer.Clear();
}

int CPlayer::PutFrame(int nKind, const uint8_t* pData, int iLen, int nWidth, int nHeight, int nSampleRate) {
    if (iLen < 0 || iLen > std::numeric_limits<int32_t>::max() - DataFrame::HEADER_SIZE || (!pData && iLen > 0))
        return 0;
    std::unique_ptr<DataFrame> pFrame(new (std::nothrow) DataFrame);
    if (!pFrame) return 0;
    pFrame->pData.reset(new (std::nothrow) uint8_t[iLen > 0 ? iLen : 1]);
    if (!pFrame->pData) return 0;
    if (iLen > 0) std::memcpy(pFrame->pData.get(), pData, static_cast<size_t>(iLen));
    pFrame->nTotalSize = iLen + DataFrame::HEADER_SIZE;
    pFrame->nKind = nKind;
    pFrame->nWidth = nWidth;
    pFrame->nHeight = nHeight;
    pFrame->nSampleRate = nSampleRate;
    if (m_DataBuffer.Put(std::move(pFrame))) return 1;
    EngineTrace(nKind == FRAME_KIND_AUDIO ? "audio frame refused: the frame queue is full\n"
                                          : "video frame refused: the frame queue is full\n");
    return 0;
}

void CPlayer::SetShowRect(platform::WindowHandle hWnd, const platform::Rect& rc) {
    std::lock_guard lock(m_csShowRects);
    m_hMainWnd = hWnd;
    m_rcMain = rc;
}

void CPlayer::SetShowRect2(platform::WindowHandle hWnd, const platform::Rect& rc) {
    std::lock_guard lock(m_csShowRects);
    m_hSecondWnd = hWnd;
    m_rcSecond = rc;
}

const uint8_t* CPlayer::GetYUVData(int32_t* pLen, int32_t* pWidth, int32_t* pHeight) {
    if (!m_MainDisplay.IsCreated()) return nullptr;
    return m_MainDisplay.RequestCopy(pLen, pWidth, pHeight);
}

bool CPlayer::SetMute(bool bMute) {
    if (!m_WaveOut.IsOpen()) return false;
    m_bMute.store(bMute);
    return true;
}

void CPlayer::SetVolume(int nVolume) {
    // 0 to 100 pass unchanged, larger values wrap; a negative volume would invert the
    // samples, so it counts as silence.
    const int nWrapped = nVolume % 101;
    m_WaveOut.SetVolume(nWrapped < 0 ? 0 : nWrapped);
}

int CPlayer::ReShowVideo() {
    platform::Rect rcMain, rcSecond;
    {
        std::lock_guard lock(m_csShowRects);
        rcMain = m_rcMain;
        rcSecond = m_rcSecond;
    }
    m_MainDisplay.SetShowRect(&rcMain);
    const int nResult = m_MainDisplay.ReShow();
    if (m_nShowRect2.load() != 0 && m_SecondDisplay.IsCreated()) {
        m_SecondDisplay.SetShowRect(&rcSecond);
        m_SecondDisplay.ReShow();
    }
    return nResult;
}

void CPlayer::WorkerLoop() {
    bool bIdle = false;
    while (!m_bStop.load()) {
        std::unique_ptr<DataFrame> pFrame = m_DataBuffer.Take();
        if (!pFrame) {
            bIdle = WaitForFrames(bIdle);
            continue;
        }
        bIdle = false;
        const int iLen = pFrame->DataLength();
        if (pFrame->nKind == FRAME_KIND_VIDEO)
            VideoStep(pFrame->pData.get(), iLen, pFrame->nWidth, pFrame->nHeight);
        else if (pFrame->nKind == FRAME_KIND_AUDIO)
            AudioStep(pFrame->pData.get(), iLen, pFrame->nSampleRate, 16, 2);
        else if (pFrame->nKind == FRAME_KIND_VIDEO_END)
            EndVideoStep();
    }
}

// Sleeps until a frame comes, the player stops or a window has events. While no frames come
// (paused), exposed windows are still redrawn. Once none came for IDLE_AFTER_MS the audio
// output is let go to sleep too, and the worker waits without a limit: a paused player
// wakes nobody. Returns whether the player is idle so.
bool CPlayer::WaitForFrames(bool bIdle) {
    if (!m_bReleased.load()) {
        m_MainDisplay.ServeWindowEvents();
        m_SecondDisplay.ServeWindowEvents();
    }
    const int descriptors[] = {m_MainDisplay.EventDescriptor(), m_SecondDisplay.EventDescriptor()};
    const auto limit = bIdle ? std::nullopt : std::optional(std::chrono::milliseconds(IDLE_AFTER_MS));
    if (m_DataBuffer.WaitForFrame(descriptors, limit) != platform::WakeEvent::Woken::Timeout) return bIdle;
    m_WaveOut.Suspend();
    return true;
}

void CPlayer::ApplyShowRects() {
    platform::Rect rcMain, rcSecond;
    {
        std::lock_guard lock(m_csShowRects);
        rcMain = m_rcMain;
        rcSecond = m_rcSecond;
    }
    m_MainDisplay.SetShowRect(&rcMain);
    m_SecondDisplay.SetShowRect(&rcSecond);
}

platform::WindowHandle CPlayer::MainWindow() {
    std::lock_guard lock(m_csShowRects);
    return m_hMainWnd;
}

// Creates the presenters (the second one only when bSecond) and opens the decoder.
void CPlayer::SetUpVideo(int nWidth, int nHeight, bool bSecond) {
    platform::WindowHandle hMain, hSecond;
    {
        std::lock_guard lock(m_csShowRects);
        hMain = m_hMainWnd;
        hSecond = m_hSecondWnd;
    }
    // The decoder's area first: a picture too large for the memory is refused before any
    // presenter holds areas for it, and only once.
    if (m_VideoDecoder.Open(FENWA_TYPE_H264, nWidth, nHeight, 0, nullptr, 0) != 0 &&
        m_VideoDecoder.OutputSize() < FenwaVideoAreaSize(nWidth, nHeight)) {
        EngineTrace("video %d x %d refused: no memory for its picture areas\n", nWidth, nHeight);
        m_bSizeRefused = true;
        return;
    }
    m_MainDisplay.CreateDisplay(FENWA_TYPE_H264, hMain, nWidth, nHeight);
    if (bSecond) m_SecondDisplay.CreateDisplay(FENWA_TYPE_H264, hSecond, nWidth, nHeight);
}

int CPlayer::GetAudioDelay() const {
    if (m_bReleased.load() || m_bMute.load()) return -1;
    const int nUnheard = m_WaveOut.UnheardMilliseconds();
    if (nUnheard < 0) return -1;
    // The frames not yet decoded sound 100 / tempo as long as they last.
    return nUnheard + static_cast<int>(std::int64_t{m_DataBuffer.AudioCount()} * m_WaveOut.FrameMicroseconds() / 10 /
                                       m_WaveOut.GetTempo());
}

void CPlayer::VideoStep(const uint8_t* pData, int iLen, int nWidth, int nHeight) {
    if (m_bReleased.load()) return;
    std::lock_guard videoLock(m_csVideo);
    if (m_bReleased.load()) return;
    // The size comes from the stream: a picture larger than the decoder's output area and
    // the presenters' picture areas is refused before anything is set up for it.
    if (!VideoSizeFits(nWidth, nHeight)) {
        EngineTrace("video frame %d x %d refused: larger than the picture area\n", nWidth, nHeight);
        m_nPicturesDropped.fetch_add(1);
        return;
    }
    if (nWidth != m_nCurWidth || nHeight != m_nCurHeight) {
        m_nCurWidth = nWidth;
        m_nCurHeight = nHeight;
        m_bSizeRefused = false;
        if (m_MainDisplay.IsCreated()) m_MainDisplay.ReleaseDisplay();
        if (m_SecondDisplay.IsCreated()) m_SecondDisplay.ReleaseDisplay();
        SetUpVideo(nWidth, nHeight, true);
        ApplyShowRects();
    }
    if (m_MainDisplay.IsCreated()) {
        ApplyShowRects();
        int32_t iOutLen = 0;
        if (const uint8_t* pPicture = m_VideoDecoder.Decode(pData, iLen, &iOutLen)) {
            const uint32_t dwNow = platform::TickCount();
            if (m_dwLastPictureTick != 0) m_nPictureInterval = dwNow - m_dwLastPictureTick;
            m_dwLastPictureTick = dwNow;
            ShowPicture(pPicture, iOutLen);
        }
    } else {
        // A main window whose pixels cannot be drawn was refused once: its frames are dropped
        // without a new set-up (and plug-in search) for each of them.
        if (nWidth != 0 && nHeight != 0 && !m_bSizeRefused && !m_MainDisplay.Refuses(MainWindow()))
            SetUpVideo(nWidth, nHeight, m_nShowRect2.load() != 0);
        m_nPicturesDropped.fetch_add(1);
    }
}

OmxStats CPlayer::GetStats() const {
    OmxStats stats{};
    stats.width = m_nShownWidth.load();
    stats.height = m_nShownHeight.load();
    stats.picturesShown = m_nPicturesShown.load();
    stats.picturesDropped = m_nPicturesDropped.load();
    stats.queuedFrames = m_DataBuffer.Count();
    stats.msSinceLastPicture =
        stats.picturesShown == 0 ? -1 : static_cast<int32_t>(platform::TickCount() - m_dwShownTick.load());
    return stats;
}

void CPlayer::ShowPicture(const uint8_t* pPicture, int32_t iOutLen) {
    m_nShownWidth.store(m_nCurWidth);
    m_nShownHeight.store(m_nCurHeight);
    m_dwShownTick.store(platform::TickCount());
    m_nPicturesShown.fetch_add(1);
    if (m_nShowRect2.load() != 0 && m_SecondDisplay.IsCreated()) {
        m_MainDisplay.ShowFrame(pPicture, iOutLen);
        m_SecondDisplay.ShowFrame(pPicture, iOutLen);
    } else {
        // One presenter: it takes the decoder's area instead of copying the picture.
        m_MainDisplay.TakeFrame(m_VideoDecoder.OutputArea(), m_VideoDecoder.OutputSize(), iOutLen);
    }
}

bool CPlayer::WaitUnlessFrame(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // The wake-up may be an old one: only a frame really queued, or the stop, counts.
        if (m_bStop.load() || m_DataBuffer.Count() > 0) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return true;
        m_DataBuffer.WaitForFrame({}, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    }
}

void CPlayer::EndVideoStep() {
    if (m_bReleased.load()) return;
    std::lock_guard videoLock(m_csVideo);
    if (m_bReleased.load() || !m_MainDisplay.IsCreated()) return;
    const uint32_t nInterval = m_nPictureInterval == 0 ? DEFAULT_PICTURE_INTERVAL_MS
                                                       : std::min(m_nPictureInterval, MAX_PICTURE_INTERVAL_MS);
    bool bShow = true;
    int nShown = 0;
    // Every held picture is taken out, so the decoder starts the next stream afresh; a frame
    // that comes (or the stop) meanwhile ends the showing, not the taking out.
    for (int i = 0; i < MAX_HELD_PICTURES; ++i) {
        int32_t iOutLen = 0;
        const uint8_t* pPicture = m_VideoDecoder.Flush(&iOutLen);
        if (!pPicture) break;
        if (!bShow) continue;
        if (nShown > 0 && !WaitUnlessFrame(std::chrono::milliseconds(nInterval))) {
            bShow = false;
            continue;
        }
        ApplyShowRects();
        ShowPicture(pPicture, iOutLen);
        ++nShown;
    }
    EngineTrace("video end: %d held pictures shown\n", nShown);
}

int CPlayer::AudioStep(const uint8_t* pData, int iLen, int nSampleRate, int nBitsPerSample, int nChannels) {
    if (m_bReleased.load()) return 0;
    std::lock_guard audioLock(m_csAudio);
    if (m_bReleased.load()) return 0;
    if (m_bMute.load()) return 0;
    if (nSampleRate != m_nCurSampleRate && nSampleRate != 0) {
        ++m_nSampleChangeCount;
        EngineTrace("********sample changle\n");
    }
    if (!(nSampleRate == m_nCurSampleRate && m_WaveOut.IsOpen()) && m_nSampleChangeCount.load() >= 2) {
        m_nSampleChangeCount.store(0);
        m_WaveOut.CloseDevice();
        m_nCurSampleRate = nSampleRate;
        uint8_t config[2];
        AdtsToAudioSpecificConfig(pData, iLen, config);
        const int nBlockAlign = nChannels * nBitsPerSample / 8;
        // The rate comes from outside: keep the byte rate from overflowing.
        const int nAvgBytesPerSec = static_cast<int>(
            std::min<int64_t>(static_cast<int64_t>(nSampleRate) * nBlockAlign, std::numeric_limits<int32_t>::max()));
        if (!m_WaveOut.OpenDevice(FENWA_TYPE_AAC, nSampleRate, nChannels, nBitsPerSample, FENWA_SOUND_FORMAT_RAW_AAC,
                                  nBlockAlign, nAvgBytesPerSec, config, 2))
            EngineTrace("Audio device init failed ++++++++++++++++++++++++++++++++++++++++++++\n");
        m_WaveOut.SetStarted(true);
    }
    if (m_nSampleChangeCount.load() == 0) {
        // A frame no longer than its header carries nothing to decode.
        if (iLen <= ADTS_HEADER_SIZE) return 0;
        if (m_WaveOut.WriteFrame(pData + ADTS_HEADER_SIZE, iLen - ADTS_HEADER_SIZE) == 0) return 0;
    }
    return 1;
}
