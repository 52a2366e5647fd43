// CWaveOutDisplay: the audio output of a player. It owns one AAC decoder instance from a
// plug-in, decodes each frame to 16-bit PCM, applies the volume, and hands each frame's PCM
// to the platform audio device at once. The device plays once it holds a short prefill
// (longer after it ran dry while frames kept coming) and refills after running dry, so a late
// frame is played late rather than replaced by silence; when more than a fifth of a second
// waits it plays 6.25 % faster until the delay is short again, and when it is about to run
// dry it plays 3 % slower until it holds enough again. Every frame keeps its time: one that
// decodes to nothing plays as silence. At another speed than normal the PCM is time-stretched
// on its way to the device, its pitch kept.
#pragma once

#include "engine/CDecoderManager.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/TempoFilter.h"
#include "platform/system/RecursiveLock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CWaveOutDisplay {
public:
    static constexpr int PCM_AREA_SIZE = FENWA_AUDIO_OUTPUT_SIZE;
    // Sound the device holds before it starts playing, and again after it ran dry: the
    // margin against frames that come late, and the delay of all sound. It starts short and
    // grows by PREFILL_STEP_MS, up to MAX_PREFILL_MS, each time the device ran dry while the
    // frames kept coming (they come less evenly than the margin allows); a source that paused
    // for SOURCE_PAUSE_MS or more (a pause, a seek, the stream's end) says nothing of that.
    static constexpr int PREFILL_MS = 60;
    static constexpr int PREFILL_STEP_MS = 20;
    static constexpr int MAX_PREFILL_MS = 120;
    static constexpr int SOURCE_PAUSE_MS = 1000;
    // Above CATCH_UP_MS of queued sound the device plays faster until no more than
    // CAUGHT_UP_MS is left, so that a burst of frames does not leave the sound behind.
    static constexpr int CATCH_UP_MS = 200;
    static constexpr int CAUGHT_UP_MS = 120;
    static constexpr double CATCH_UP_RATE = 1.0625;
    // While it plays with less than REFILL_BELOW_MS queued when a frame comes (about one
    // period of the device, which takes its sound in blocks), the device plays slower until
    // half the prefill waits again: a source whose clock runs a little slower than the
    // device's (a live sender's is always a little off) would otherwise let it run dry every
    // so often, a hole in the sound each time.
    static constexpr int REFILL_BELOW_MS = 25;
    static constexpr double REFILL_RATE = 0.97;
    // A write waits while this much is queued: the most the output ever holds.
    static constexpr int MAX_QUEUE_MS = 500;
    // The playback speeds, in percent of normal: half to twice.
    static constexpr int SLOWEST_TEMPO = 50;
    static constexpr int FASTEST_TEMPO = 200;

    CWaveOutDisplay();
    virtual ~CWaveOutDisplay();
    CWaveOutDisplay(const CWaveOutDisplay&) = delete;
    CWaveOutDisplay& operator=(const CWaveOutDisplay&) = delete;

    // Opens a decoder for nType with the configuration bytes and the device for the PCM it
    // gives: 1 opened, 0 failed (with a numbered debug line).
    int OpenDevice(uint32_t nType, int nSampleRate, int nChannels, int nBitsPerSample, uint16_t wFormatTag,
                   int nBlockAlign, int nAvgBytesPerSec, const uint8_t* pConfig, int iConfigLen);
    int CloseDevice();
    // Decodes one raw AAC frame and queues its PCM: 1 handled, 0 failed. A frame that the
    // decoder rejects or that gives no samples is played as silence as long as the last
    // decoded frame, so that what follows keeps its time; it still counts as failed.
    int WriteFrame(const uint8_t* pData, int iLen);
    bool IsOpen() const { return m_bOpen.load(); }
    void SetStarted(bool bStarted) { m_bStarted.store(bStarted); }
    void SetVolume(int nVolume) { m_nVolume.store(nVolume); }
    int GetVolume() const { return m_nVolume.load(); }
    // Ends any wait for room at once, for good: the player is stopping.
    void AbortWrite();
    // Lets the device sleep until the next frame (what is queued is dropped): for a player that
    // has had no frames for a while, so that nothing wakes while it is paused.
    void Suspend();

    // The sound leaving the device: sample frames played since the opening (its time is
    // this over the sample rate), sample frames queued behind it, and the times the device
    // ran dry while playing, counted from the last opening.
    uint64_t PlayedFrames() const { return m_pDevice->playedFrames(); }
    size_t QueuedFrames() const { return m_pDevice->queuedFrames(); }
    uint64_t Underruns() const { return m_pDevice->underruns(); }
    // Milliseconds of sound given to the device and not yet heard (its queue, its own buffer
    // and what the stretching holds), as long as it will sound at the speed it plays; -1 while
    // it plays nothing (closed, filling up, run dry). Any thread.
    int UnheardMilliseconds() const;
    // The playback speed in percent (SLOWEST_TEMPO to FASTEST_TEMPO; 100 plays the PCM as it
    // comes): PCM queued from the next frame on is stretched to 100 / nPercent of its length,
    // its pitch kept. False (nothing changed) for a speed out of range. Any thread.
    bool SetTempo(int nPercent);
    int GetTempo() const { return m_nTempo.load(); }
    // The length of the last frame that decoded, in microseconds; 0 before one did. Any thread.
    int FrameMicroseconds() const { return m_nFrameMicros.load(); }

    // Scales 16-bit samples in place by nVolume / 100, truncating toward zero.
    static void ApplyVolume(uint8_t* pPcm, int iLen, int nVolume);

private:
    bool WaitForRoom();
    // Grows the prefill when the device ran dry since the last frame while frames kept coming.
    void FollowUnderruns();
    bool QueuePcm(int iLen);
    // Writes iLen bytes at pPcm to the device, waiting for room.
    bool WritePcm(const uint8_t* pPcm, size_t iLen);
    // Takes up the speed last asked for; the stretching of the speed before plays out first.
    bool ApplyTempo();
    void ReleaseDecoder();
    size_t FramesOf(int nMilliseconds) const { return static_cast<size_t>(m_nSampleRate) * nMilliseconds / 1000; }

    std::unique_ptr<platform::AudioDevice> m_pDevice;
    PluginBinding m_Binding;
    FenwaDecoder m_hDecoder = nullptr;
    std::unique_ptr<uint8_t[]> m_pPcm;
    int m_nSampleRate = 0;
    int m_nFrameBytes = 0;  // bytes of one sample frame of the device's format
    int m_nLastPcmLen = 0;  // bytes of the last frame that decoded, 0 until one did
    // For other threads: the open device's sample rate (0 while closed) and the last frame's
    // length.
    std::atomic<int> m_nHeardRate{0};
    std::atomic<int> m_nFrameMicros{0};
    std::atomic<bool> m_bOpen{false};
    std::atomic<bool> m_bStarted{false};
    platform::RecursiveLock m_csLock;
    bool m_bRateControl = false;
    // The prefill now, the device's underruns already looked at, and when the last frame came
    // (worker thread, under the lock).
    int m_nPrefillMs = PREFILL_MS;
    // The playback rate asked of the device: 1.0, CATCH_UP_RATE or REFILL_RATE.
    double m_fRate = 1.0;
    uint64_t m_nUnderrunsSeen = 0;
    std::chrono::steady_clock::time_point m_LastFrame{};
    std::atomic<int> m_nVolume{50};
    std::unique_ptr<CDecoderManager> m_pManager;
    std::atomic<bool> m_bAbort{false};
    // The speed asked for, and the stretching of the speed being played (worker thread, under
    // the lock; closed at the normal speed) with its output.
    std::atomic<int> m_nTempo{100};
    std::atomic<int> m_nStretchTempo{100};
    platform::TempoFilter m_Stretch;
    std::vector<uint8_t> m_Stretched;
    // Woken by the device for every buffer it finished, and by AbortWrite.
    std::mutex m_csRoom;
    std::condition_variable m_cvRoom;
};
