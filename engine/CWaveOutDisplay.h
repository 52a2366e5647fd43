// CWaveOutDisplay: the audio output of a player. It owns one AAC decoder instance from a
// plug-in, decodes each frame to 16-bit PCM, applies the volume, and feeds the PCM to the
// platform audio device in four blocks of an eighth of a second, playing 6.25 % faster while
// three or more blocks wait so that the delay stays short.
#pragma once

#include "engine/CDecoderManager.h"
#include "platform/audio/AudioDevice.h"
#include "platform/system/RecursiveLock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CWaveOutDisplay {
public:
    static constexpr int BUFFER_COUNT = 4;
    static constexpr int PCM_AREA_SIZE = FENWA_AUDIO_OUTPUT_SIZE;

    CWaveOutDisplay();
    virtual ~CWaveOutDisplay();
    CWaveOutDisplay(const CWaveOutDisplay&) = delete;
    CWaveOutDisplay& operator=(const CWaveOutDisplay&) = delete;

    // Opens a decoder for nType with the configuration bytes and the device for the PCM it
    // gives: 1 opened, 0 failed (with a numbered debug line).
    int OpenDevice(uint32_t nType, int nSampleRate, int nChannels, int nBitsPerSample, uint16_t wFormatTag,
                   int nBlockAlign, int nAvgBytesPerSec, const uint8_t* pConfig, int iConfigLen);
    int CloseDevice();
    // Decodes one raw AAC frame and queues its PCM: 1 handled, 0 failed.
    int WriteFrame(const uint8_t* pData, int iLen);
    bool IsOpen() const { return m_bOpen.load(); }
    void SetStarted(bool bStarted) { m_bStarted.store(bStarted); }
    void SetVolume(int nVolume) { m_nVolume.store(nVolume); }
    int GetVolume() const { return m_nVolume.load(); }
    // Ends any wait for a free block at once, for good: the player is stopping.
    void AbortWrite() { m_bAbort.store(true); }

    // Scales 16-bit samples in place by nVolume / 100, truncating toward zero.
    static void ApplyVolume(uint8_t* pPcm, int iLen, int nVolume);

private:
    bool WaitForFreeBuffer();
    bool QueueCurrentBuffer();
    void ReleaseDecoder();

    std::unique_ptr<platform::AudioDevice> m_pDevice;
    std::atomic<int> m_nFreeCount{0};
    PluginBinding m_Binding;
    FenwaDecoder m_hDecoder = nullptr;
    std::vector<uint8_t> m_vecBlocks;
    std::unique_ptr<uint8_t[]> m_pPcm;
    int m_nCurrentBuffer = 0;
    int m_nFillPos = 0;
    int m_nRoom = 0;
    int m_nCarry = 0;
    int m_nBlockSize = 0;
    std::atomic<bool> m_bOpen{false};
    std::atomic<bool> m_bStarted{false};
    platform::RecursiveLock m_csLock;
    bool m_bRateControl = false;
    std::atomic<int> m_nVolume{50};
    std::unique_ptr<CDecoderManager> m_pManager;
    std::atomic<bool> m_bAbort{false};
};
