// The receiver of a course reader's frames and of its course events, and the controller's
// ones (defined with the controller's frame dispatch, which forwards to CManager).
#pragma once

// nStreamIndex: the course stream; bAudio: 1 audio, 0 video; nTime: milliseconds, for video on
// the course time line, for audio within the clip; pData, nSize: the frame, which stays the
// reader's (copy what is kept before returning); nSampleRate: the rate of the decoded audio;
// nWidth, nHeight: the picture size of the frame's clip (clips may differ). Returns non-zero when the frame
// was taken, 0 when the receiver refused it for now (its queue is full): the reader offers it
// again shortly rather than lose it.
using MediaFrameCallback = int (*)(int nStreamIndex, int bAudio, int nTime, const unsigned char* pData, int nSize,
                                    int nSampleRate, int nWidth, int nHeight);

int LocalFrameCallback(int nStreamIndex, int bAudio, int nTime, const unsigned char* pData, int nSize,
                        int nSampleRate, int nWidth, int nHeight);

// Course events, reported on the reader's read thread. COURSE_CLIP_SKIPPED: the clip nClip
// (0-based) could not be read and was left out, the course goes on after it. COURSE_ENDED:
// no later clip could be read; what was read has played out and nothing more comes (nClip -1).
// COURSE_PICTURE_TOO_LARGE (from the controller, not the reader): the pictures are larger
// than the engine shows (nClip -1).
enum : int { COURSE_CLIP_SKIPPED = 1, COURSE_ENDED = 2, COURSE_PICTURE_TOO_LARGE = 3 };
using CourseEventCallback = void (*)(int nStreamIndex, int nEvent, int nClip);

void LocalEventCallback(int nStreamIndex, int nEvent, int nClip);

// Milliseconds of the stream's sound handed on and not yet heard; -1 while none is being heard
// (no sound, muted, the output filling up): the reader then keeps time by its own clock.
using HeldSoundCallback = int (*)(int nStreamIndex);

int LocalHeldSoundCallback(int nStreamIndex);
