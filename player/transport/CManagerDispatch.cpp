// The frame dispatch: complete frames from the UDP channels' assemblers and from the course
// reader go to the engine player, and the play position follows their timestamps.
#include "player/session/CManager.h"

#include "engine/Ombrix.h"
#include "platform/system/Clock.h"
#include "player/course/MediaFrameCallback.h"
#include "player/shell/CLog.h"
#include "player/shell/PlayerMessages.h"
#include "player/shell/TextHelpers.h"

#include <cstdlib>

namespace {

// After an on-demand seek the position stays at the target until the stream comes this close
// (seconds); a course reader lands more exactly.
constexpr int kVodSeekHold = 5;
constexpr int kLocalSeekHold = 1;
// With B-frames the RTP timestamps go back in arrival order (by well under a second), so a frame
// may lie in the second before the one shown; the position only moves on. A step back of this
// many seconds or more is a new time line (the 32-bit timestamp wrapped, or the server began
// the stream again).
constexpr int kRtpNewTimeLine = 2;
constexpr unsigned int kRtpVideoClock = 90000;

}  // namespace

int LocalFrameCallback(int nStreamIndex, int bAudio, int nTime, const unsigned char* pData, int nSize,
                       int nSampleRate, int nWidth, int nHeight) {
    return CManager::GetInstance()->OnLocalFrame(nStreamIndex, bAudio, nTime, pData, nSize, nSampleRate, nWidth, nHeight);
}

void LocalEventCallback(int nStreamIndex, int nEvent, int nClip) {
    CManager::GetInstance()->OnLocalEvent(nStreamIndex, nEvent, nClip);
}

int LocalHeldSoundCallback(int nStreamIndex) { return CManager::GetInstance()->OnHeldSound(nStreamIndex); }

int CManager::OnHeldSound(int nStreamIndex) {
    if (nStreamIndex != 0 || !m_hPlayer) return -1;
    return Omx_GetAudioDelay(m_hPlayer);
}

void CManager::PostPlayTime(int nSeconds) {
    m_nPlayTime = nSeconds;
    platform::MessageLoop::instance().post(m_hMainWnd, WM_PLAYER_PLAY_TIME, static_cast<std::uintptr_t>(m_nTotalTime),
                                           nSeconds);
}

int CManager::DispatchRecvData(const unsigned char* pBuf, unsigned int nLen, int bAudio, int nIndex) {
    if (nIndex < 0 || nIndex > 1) return 0;
    CRtpFrameAssembler& assembler = m_Assembler[nIndex];
    if (bAudio) assembler.SetAudioRate(m_nAudioSampleRate);
    if (assembler.ProcessRecvBuf(pBuf, static_cast<int>(nLen), bAudio ? 1 : 0) == 0) return 0;
    if (bAudio) {
        unsigned int nFrameLen = 0;
        const unsigned char* pFrame = assembler.GetAudioFrame(nFrameLen);
        if (nFrameLen > 0) {
            m_VideoDelay.OnSound(Omx_GetAudioDelay(m_hPlayer), platform::TickCount());
            Omx_SetAudioData(m_hPlayer, pFrame, static_cast<int>(nFrameLen), m_nAudioSampleRate);
        }
        return 1;
    }
    unsigned int nFrameLen = 0, nWidth = 0, nHeight = 0, nTimeStamp = 0;
    const unsigned char* pFrame = assembler.GetVideoFrame(nFrameLen, nWidth, nHeight, nTimeStamp);
    if (nIndex == 1) {
        const int nSeconds = static_cast<int>(nTimeStamp / kRtpVideoClock);
        const int nDistance = std::abs(nSeconds - m_nPlayTime);
        if (m_nSeekPending) {
            if (nDistance < kVodSeekHold) {
                m_nSeekPending = 0;
                PostPlayTime(nSeconds);
            }
        } else if (nSeconds > m_nPlayTime || nDistance >= kRtpNewTimeLine) {
            PostPlayTime(nSeconds);
            DebugTrace("Play Time Is %d\n", nSeconds);
        }
    }
    if (nFrameLen > 0) {
        // The picture waits as long as its sound does; with nothing waiting and no delay it
        // goes on at once.
        if (!m_VideoDelay.Hold(pFrame, nFrameLen, static_cast<int>(nWidth), static_cast<int>(nHeight),
                               platform::TickCount()))
            HandOnVideo(pFrame, nFrameLen, static_cast<int>(nWidth), static_cast<int>(nHeight));
        DebugTrace("Get Index 0 Data\n");
    }
    return 1;
}

int CManager::HandOnHeldVideo(bool bAll) {
    for (;;) {
        const std::uint32_t dwNow = platform::TickCount();
        const CVideoDelayQueue::Frame* pFrame = bAll ? m_VideoDelay.Oldest() : m_VideoDelay.Due(dwNow);
        if (!pFrame) return m_VideoDelay.WaitMs(dwNow);
        HandOnVideo(pFrame->data.data(), static_cast<unsigned int>(pFrame->data.size()), pFrame->nWidth,
                    pFrame->nHeight);
        m_VideoDelay.Pop();
    }
}

void CManager::HandOnVideo(const unsigned char* pFrame, unsigned int nLen, int nWidth, int nHeight) {
    if (m_hPlayer && !Omx_SetVideoData(m_hPlayer, pFrame, static_cast<int>(nLen), nWidth, nHeight))
        m_nFramesRefused.fetch_add(1);
}

int CManager::OnLocalFrame(int nStreamIndex, int bAudio, int nTime, const unsigned char* pData, int nSize,
                           int nSampleRate, int nWidth, int nHeight) {
    // One pane, one player: only stream 0 has one. Frames nobody plays count as taken.
    if (nStreamIndex < 0 || nStreamIndex >= m_nCourseStreamCount || nStreamIndex != 0) return 1;
    // A frame the engine refuses (its queue is full) is offered again by the reader.
    if (bAudio) return !m_hPlayer || Omx_SetAudioData(m_hPlayer, pData, nSize, nSampleRate) ? 1 : 0;
    if (nWidth > OMX_MAX_PICTURE_SIDE || nHeight > OMX_MAX_PICTURE_SIDE) {
        // Never shown: said once, and the frames go no further.
        if (!m_bPictureTooLarge.exchange(true)) {
            CLog::Print(m_pLog, 1, "CManager::OnLocalFrame, Picture %d x %d Too Large", nWidth, nHeight);
            OnLocalEvent(nStreamIndex, COURSE_PICTURE_TOO_LARGE, -1);
        }
        return 1;
    }
    if (m_hPlayer && !Omx_SetVideoData(m_hPlayer, pData, nSize, nWidth, nHeight)) return 0;
    const int nSeconds = nTime / 1000;
    const int nDistance = std::abs(nSeconds - m_nPlayTime);
    if (m_nSeekPending) {
        if (nDistance < kLocalSeekHold) {
            m_nSeekPending = 0;
            PostPlayTime(nSeconds);
        }
    } else if (nDistance >= 1) {
        PostPlayTime(nSeconds);
    }
    if (m_nStreamSeen == 0) {
        m_nStreamSeen = 1;
        platform::MessageLoop::instance().post(m_hMainWnd, WM_PLAYER_STREAM_CHANGE, 1,
                                               reinterpret_cast<std::intptr_t>(&m_StreamInfo));
    }
    return 1;
}

void CManager::OnLocalEvent(int nStreamIndex, int nEvent, int /*nClip*/) {
    // The reader has logged the clip; the window only tells the user.
    if (nStreamIndex != 0) return;
    platform::MessageLoop::instance().post(m_hMainWnd, WM_PLAYER_COURSE_EVENT, static_cast<std::uintptr_t>(nEvent),
                                           static_cast<std::intptr_t>(m_nGeneration.load()));
}
