// CPlayer: one engine player per video pane. The caller's threads queue frames; the player's
// worker takes them in order and runs the video step (set-up at each picture size, decode,
// show in the main and the optional second window) or the audio step (rate confirmation,
// output opening, decode and play).
#pragma once

#include "engine/CDDrawDisplay.h"
#include "engine/CDataBuffer.h"
#include "engine/CDecoder.h"
#include "engine/CWaveOutDisplay.h"
#include "engine/Ombrix.h"
#include "platform/system/RecursiveLock.h"
#include "platform/system/Thread.h"
#include "platform/video/VideoSurface.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

class CPlayer {
public:
    // A worker without frames for this long lets the audio output sleep.
    static constexpr int IDLE_AFTER_MS = 1000;

    CPlayer();
    virtual ~CPlayer();
    CPlayer(const CPlayer&) = delete;
    CPlayer& operator=(const CPlayer&) = delete;

    // Starts the worker thread; false when it cannot be started.
    bool Start();
    // Stops the worker and closes audio and video. May run more than once.
    void Stop();

    // Copies and queues one frame: 1 queued, 0 refused (queue full or invalid arguments).
    int PutFrame(int nKind, const uint8_t* pData, int iLen, int nWidth, int nHeight, int nSampleRate);
    int ClearMediaData() { return m_DataBuffer.Clear(); }
    // Queues the end mark of the video stream: 1 queued, 0 refused.
    int EndVideoData() { return PutFrame(FRAME_KIND_VIDEO_END, nullptr, 0, 0, 0, 0); }

    void SetShowRect(platform::WindowHandle hWnd, const platform::Rect& rc);
    void SetShowRect2(platform::WindowHandle hWnd, const platform::Rect& rc);
    void ShowRect2(int nSwitch) { m_nShowRect2.store(nSwitch); }
    const uint8_t* GetYUVData(int32_t* pLen, int32_t* pWidth, int32_t* pHeight);
    bool SetMute(bool bMute);
    void SetScale(unsigned char nMode) { m_MainDisplay.SetAspectMode(nMode); }
    void SetVolume(int nVolume);
    int GetVolume() const { return m_WaveOut.GetVolume(); }
    int ReShowVideo();
    // Milliseconds of sound given to the player and not yet heard: the frames waiting to be
    // decoded and what the audio output holds. -1 while no sound is heard (none given, muted,
    // the output filling up or run dry). Any thread.
    int GetAudioDelay() const;
    // The sound's playback speed in percent, its pitch kept: false for one out of range.
    bool SetAudioTempo(int nPercent) { return m_WaveOut.SetTempo(nPercent); }
    // The counts since the start (see OmxStats); `size` is left 0. Any thread.
    OmxStats GetStats() const;

    // The worker's two steps, public for tests and benchmarks that drive them directly.
    void VideoStep(const uint8_t* pData, int iLen, int nWidth, int nHeight);
    // The end of the video stream: the pictures the decoder still holds are shown, one after
    // another at the pace the last ones came, until a new frame or the stop cuts them short.
    void EndVideoStep();
    int AudioStep(const uint8_t* pData, int iLen, int nSampleRate, int nBitsPerSample, int nChannels);

    // State of the audio step, for tests.
    int SampleChangeCount() const { return m_nSampleChangeCount.load(); }
    bool IsAudioOpen() const { return m_WaveOut.IsOpen(); }

private:
    void WorkerLoop();
    bool WaitForFrames(bool bIdle);
    void SetUpVideo(int nWidth, int nHeight, bool bSecond);
    platform::WindowHandle MainWindow();
    void ApplyShowRects();
    // Puts a decoded picture into the main window (and the second one when it shows too).
    void ShowPicture(const uint8_t* pPicture, int32_t iOutLen);
    // Waits that long; false as soon as a frame is queued or the player stops.
    bool WaitUnlessFrame(std::chrono::milliseconds wait);

    CDataBuffer m_DataBuffer;
    CDDrawDisplay m_MainDisplay;
    CDDrawDisplay m_SecondDisplay;
    CWaveOutDisplay m_WaveOut;
    CDecoder m_VideoDecoder;
    // The windows and rectangles are set by the caller's thread and read by the worker.
    std::mutex m_csShowRects;
    platform::WindowHandle m_hMainWnd = 0;
    platform::Rect m_rcMain;
    std::atomic<bool> m_bReleased{false};
    platform::WindowHandle m_hSecondWnd = 0;
    platform::Rect m_rcSecond;
    int m_nCurWidth = 0;
    int m_nCurHeight = 0;
    // The current size's picture areas could not be had: its frames are dropped.
    bool m_bSizeRefused = false;
    // When the last picture was shown (platform::TickCount) and the time between the last
    // two, in milliseconds (0: not known yet): the pace of the pictures shown at the end.
    uint32_t m_dwLastPictureTick = 0;
    uint32_t m_nPictureInterval = 0;
    int m_nCurSampleRate = 0;
    std::atomic<bool> m_bMute{false};
    // The counts of GetStats, written by the worker (the drops also by the caller's threads).
    std::atomic<uint32_t> m_nPicturesShown{0};
    std::atomic<uint32_t> m_nPicturesDropped{0};
    std::atomic<int> m_nShownWidth{0};
    std::atomic<int> m_nShownHeight{0};
    std::atomic<uint32_t> m_dwShownTick{0};
    std::atomic<int> m_nSampleChangeCount{0};
    platform::Thread m_Worker;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nShowRect2{0};
    platform::RecursiveLock m_csAudio;
    platform::RecursiveLock m_csVideo;
};
