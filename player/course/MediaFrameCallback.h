// The receiver of a course reader's frames, and the controller's one (defined with the
// controller's frame dispatch, which forwards to CManager::OnLocalFrame).
#pragma once

// nStreamIndex: the course stream; bAudio: 1 audio, 0 video; nTime: milliseconds, for video on
// the course time line, for audio within the clip; pData, nSize: the frame, which stays the
// reader's (copy what is kept before returning); nSampleRate: the rate of the decoded audio;
// nWidth, nHeight: the picture size of the course's first clip. Returns non-zero when the frame
// was taken, 0 when the receiver refused it for now (its queue is full): the reader offers it
// again shortly rather than lose it.
using MediaFrameCallback = int (*)(int nStreamIndex, int bAudio, int nTime, const unsigned char* pData, int nSize,
                                    int nSampleRate, int nWidth, int nHeight);

int LocalFrameCallback(int nStreamIndex, int bAudio, int nTime, const unsigned char* pData, int nSize,
                        int nSampleRate, int nWidth, int nHeight);
