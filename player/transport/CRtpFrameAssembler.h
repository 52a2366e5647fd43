// Rebuilds H.264 access units (Annex B) and ADTS-framed AAC frames from RTP packets, one
// assembler per UDP data channel, and reads the picture size from the sequence parameter set.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class CLog;

// Where one packet's data lies within the access unit being built.
enum FragmentPosition {
    FRAG_MIDDLE = 0,
    FRAG_LAST = 1,
    FRAG_FIRST = 2,
    FRAG_WHOLE = 3,
};

// What an assembler took since its start or its last Reset.
struct RtpCounts {
    unsigned int nPackets = 0;       // RTP packets taken
    unsigned int nLost = 0;          // packets missing from the sequence numbers
    unsigned int nBroken = 0;        // video frames refused because a packet of them was missing
    unsigned long long nBytes = 0;   // bytes of the packets taken
};

class CRtpFrameAssembler {
public:
    static constexpr unsigned int MAX_FRAME_SIZE = 5242880;
    static constexpr unsigned int UNIT_BUFFER_SIZE = 10240;
    // The largest frame an ADTS header can describe (13-bit frame length).
    static constexpr unsigned int MAX_ADTS_FRAME_SIZE = 8191;
    // The largest picture side the engine can present.
    static constexpr unsigned int MAX_PICTURE_SIDE = 8192;

    // pLog: where refusals are logged; null for the process log.
    explicit CRtpFrameAssembler(CLog* pLog = nullptr);
    ~CRtpFrameAssembler();
    CRtpFrameAssembler(const CRtpFrameAssembler&) = delete;
    CRtpFrameAssembler& operator=(const CRtpFrameAssembler&) = delete;

    // One RTP packet of iType 0 (video) or 1 (audio). 1 when an audio frame was built or a
    // video frame was completed, 0 otherwise.
    int ProcessRecvBuf(const unsigned char* pBuf, int iLen, int iType);

    // The last complete access unit, its length, the picture size and its RTP timestamp; the
    // frame length goes back to 0. The buffer stays valid until the next ProcessRecvBuf.
    const unsigned char* GetVideoFrame(unsigned int& nLen, unsigned int& nWidth, unsigned int& nHeight,
                                       unsigned int& nTimestamp);
    // The last ADTS frame and its length; the frame length goes back to 0.
    const unsigned char* GetAudioFrame(unsigned int& nLen);

    // Forgets the frames, the sequence and timestamp state, the picture size and the counts.
    void Reset();
    // The counts so far; any thread.
    RtpCounts GetCounts() const;

    // The session's audio rate value (twice the AAC core rate); the ADTS header uses half.
    void SetAudioRate(int nRate) { m_nAudioRate = nRate; }

    // Picture size from a sequence parameter set (with or without a leading start code).
    // False when the data are no SPS, its syntax is not supported or the size is beyond
    // MAX_PICTURE_SIDE; the sizes are then untouched.
    static bool ParseSpsSize(const unsigned char* pData, unsigned int nLen, unsigned int& nWidth,
                             unsigned int& nHeight);
    // ADTS sampling frequency index of a rate in Hz (44100 and unknown rates give 4).
    static int AdtsRateIndex(int nRate);
    // Writes a 7-byte ADTS header for an AAC-LC stereo frame of nLen bytes, then the frame;
    // pOut must hold nLen + 7 bytes.
    static void BuildAdtsFrame(const unsigned char* pData, unsigned int nLen, int nRateIndex,
                               unsigned char* pOut);

private:
    int ProcessVideo(const unsigned char* pPayload, unsigned int nPayloadLen, std::uint16_t nSeq,
                     std::uint32_t nTimestamp, bool bMarker);
    int ProcessAudio(const unsigned char* pPayload, unsigned int nPayloadLen);
    // Appends a start code and nLen bytes to the unit buffer; false when they do not fit.
    bool AppendUnit(const unsigned char* pData, unsigned int nLen, unsigned int& nUnitLen);
    int MakeFrame(const unsigned char* pUnit, unsigned int nUnitLen, int nPosition, std::uint16_t nSeq);
    void LogOverflow(unsigned int nLimit, unsigned int nLen);
    void LearnSize(const unsigned char* pSps, unsigned int nLen);
    // Counts a packet taken and the packets its sequence number shows missing.
    void CountPacket(std::uint16_t nSeq, unsigned int nLen);

    CLog* m_pLog;
    std::unique_ptr<unsigned char[]> m_pVideoFrame;
    unsigned int m_nVideoFrameLen = 0;
    std::unique_ptr<unsigned char[]> m_pAudioFrame;
    unsigned int m_nAudioFrameLen = 0;
    std::uint32_t m_nPrevTimestamp = 0;
    bool m_bAwaitFirst = true;  // no video packet since the start or the last Reset
    std::uint16_t m_nFrameSeq = 0;
    std::uint32_t m_nFrameTimestamp = 0;
    unsigned int m_nWidth = 0;
    unsigned int m_nHeight = 0;
    int m_nAudioRate = 0;
    // An access unit is being built (started and neither completed nor dropped), and the
    // timestamp of its packets: later packets of the same picture continue it.
    bool m_bFrameOpen = false;
    std::uint32_t m_nOpenTimestamp = 0;
    // The highest sequence number taken (once one was); the receiving thread's own.
    bool m_bSeqKnown = false;
    std::uint16_t m_nHighestSeq = 0;
    // The counts, written by the receiving thread and read by any.
    std::atomic<unsigned int> m_nPackets{0};
    std::atomic<unsigned int> m_nLost{0};
    std::atomic<unsigned int> m_nBroken{0};
    std::atomic<unsigned long long> m_nBytes{0};
    // Working storage of one packet: its NAL units in Annex B form.
    unsigned char m_UnitBuf[UNIT_BUFFER_SIZE];
};
