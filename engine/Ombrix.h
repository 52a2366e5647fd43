/*
 * Ombrix, the media engine: the fifteen C functions of libombrix.so, and beside them
 * Omx_EndVideoData, which marks the end of a video stream, Omx_GetAudioDelay, which tells
 * how much sound is not yet heard, Omx_SetAudioTempo, which plays the sound faster or slower
 * with its pitch kept, and Omx_GetStats, which gives the player's counts.
 *
 * One player per video pane. The caller pushes compressed frames (H.264 access units in
 * Annex B form, AAC frames with their 7-byte ADTS header); each player copies them into its
 * own short queue and returns at once; the player's worker thread decodes them through the
 * Fenwa_*.so decoder plug-ins and shows the pictures in the pane's X11 window and plays the
 * sound on the default audio output, as fast as the frames come.
 *
 * Conventions: every function has C linkage; integers are 32-bit; OmxBool is one byte, 1 for
 * true and 0 for false. A null player handle makes every function return at once with the
 * value stated below and touch nothing. Frame data is copied before the call returns: the
 * caller's buffers stay the caller's.
 *
 * Plug-ins are looked up in the folder of the running program, or in the folder named by
 * the environment variable OMBRIX_PLUGIN_DIR when it is set (tests and development builds).
 * Diagnostic lines go to the debug channel (CORVISTO_DEBUG=stderr or a file path).
 */
#ifndef OMBRIX_H
#define OMBRIX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A player: opaque, the value Omx_Init returned; NULL means no player. */
typedef void* OmxPlayer;
/* A native window: the X11 window id (XID) as a pointer-sized integer; 0 means none. */
typedef uintptr_t OmxWindow;
/* A one-byte boolean. */
typedef unsigned char OmxBool;

/* Primes the H.264 plug-in once per process: loads Fenwa_avcodec.so from the plug-in
 * folder, lets it register its decoders and unloads it. Returns 1 when that was done, -1
 * when the file is not there, 0 when it cannot be loaded. Call once before Omx_Init. */
int32_t Omx_SysInit(void);

/* Creates a player with its worker thread running (idle until frames arrive); NULL when it
 * cannot be made. End it with Omx_UnInit. */
OmxPlayer Omx_Init(void);

/* Names the main window and the rectangle to draw into, relative to the window's top-left
 * corner (left, top, right, bottom in pixels; all zero: the whole window). Taken over with
 * the next frame or Omx_ReShowVideo. Returns 1; 0 for a NULL player. */
OmxBool Omx_SetShowRect(OmxPlayer player, OmxWindow window, int32_t left, int32_t top, int32_t right,
                        int32_t bottom);

/* The same for an optional second window. Returns 1; 0 for a NULL player. */
OmxBool Omx_SetShowRect2(OmxPlayer player, OmxWindow window, int32_t left, int32_t top, int32_t right,
                         int32_t bottom);

/* Non-zero makes the second window show the pictures too. Returns 1; 0 for a NULL player. */
OmxBool Omx_ShowRect2(OmxPlayer player, int32_t enabled);

/* The largest picture side shown. Pictures up to this size are shown where memory allows (a
 * size whose picture areas cannot be had is dropped, with one line on the debug channel). */
#define OMX_MAX_PICTURE_SIDE 8192

/* Queues a copy of one H.264 access unit (`length` bytes at `data`, Annex B) with the
 * picture size the stream announces. Returns 1 when queued; 0 when the queue (five frames,
 * audio and video together) is full, the arguments are invalid or the player is NULL. */
OmxBool Omx_SetVideoData(OmxPlayer player, const uint8_t* data, int32_t length, int32_t width, int32_t height);

/* Queues a copy of one AAC frame with its 7-byte ADTS header and the sample rate the stream
 * plays at. Returns as Omx_SetVideoData. */
OmxBool Omx_SetAudioData(OmxPlayer player, const uint8_t* data, int32_t length, int32_t sampleRate);

/* Marks the end of the video stream (nothing follows for now: a recorded file reached its
 * end). Once the frames queued before the mark are decoded, the pictures the decoder still
 * holds back for reordering are shown, one after another at the pace the last pictures came;
 * a frame queued meanwhile cuts them short. The next frame starts a new stream at its key
 * frame. Returns 1 when marked; 0 when the queue is full or the player is NULL. */
OmxBool Omx_EndVideoData(OmxPlayer player);

/* Throws away every queued frame. Returns 1 when frames were dropped, 0 when the queue was
 * empty or the player is NULL. */
int32_t Omx_ClearMediaData(OmxPlayer player);

/* A copy of the picture now shown in the main window: planar YUV 4:2:0 (the luma plane, then
 * Cb and Cr at half width and half height). Stores its length in bytes, its width and its
 * height through the three pointers and returns its address, owned by the player and valid
 * until the next call or a change of picture size; returns NULL (storing nothing) when no
 * picture is shown within about 310 ms or the player is NULL. */
const uint8_t* Omx_GetYUVData(OmxPlayer player, int32_t* length, int32_t* width, int32_t* height);

/* Mutes (non-zero) or unmutes the sound. Returns 0 when the audio output is not open (and
 * changes nothing), 1 otherwise; 1 for a NULL player. */
OmxBool Omx_SetMute(OmxPlayer player, OmxBool mute);

/* Stops the player (its worker, the audio output, the presenters) and destroys it; the
 * handle is invalid afterwards. Returns 1; 0 for a NULL player. */
OmxBool Omx_UnInit(OmxPlayer player);

/* Aspect mode of the main window: non-zero keeps the picture's aspect ratio with black bars,
 * 0 stretches it over the whole rectangle. Returns 1, also for a NULL player. */
OmxBool Omx_SetScale(OmxPlayer player, unsigned char keepAspect);

/* Sets the volume, 0 to 100 (other values are taken modulo 101). Returns 1, also for a NULL
 * player. */
OmxBool Omx_SetVolume(OmxPlayer player, int32_t volume);

/* The volume, 50 for a new player; 0 for a NULL player. */
int32_t Omx_GetVolume(OmxPlayer player);

/* Applies the show rectangles again and redraws the last picture (main window, and the
 * second window when enabled). Returns 1 when the main window was redrawn, else 0; 0 for a
 * NULL player. */
int32_t Omx_ReShowVideo(OmxPlayer player);

/* Milliseconds of sound given to the player and not yet heard: the frames still to be decoded
 * and the sound its output holds, the output device's own buffer included. A caller that
 * times pictures by the sound shows the picture of time T when T is what is heard now: the
 * end of the sound it gave, less this. -1 while no sound is heard (none given yet, muted, the
 * output filling up before it plays or after it ran dry) and for a NULL player. */
int32_t Omx_GetAudioDelay(OmxPlayer player);

/* Plays the sound at `tempoPercent` percent of its normal speed, 50 to 200 (100: normal), with
 * its pitch kept: the sound is time-stretched (libavfilter's atempo) on its way to the output
 * device, not resampled, so a second of sound given lasts 100 / tempoPercent seconds. Takes
 * effect with the next frame decoded; what the output already holds plays out at the speed it
 * was given at. The speed stays for the player's life, across pauses, seeks and sample-rate
 * changes. A player never asked plays every frame as it comes, as at 100.
 * Omx_GetAudioDelay then counts in these output milliseconds, as long as the held sound will
 * sound: a caller whose clock runs at the same speed holds delay × tempoPercent / 100
 * milliseconds of its own time. Pictures are not paced by the engine: the caller gives them at
 * the speed it plays. Returns 1 when taken; 0 for a speed out of range (nothing changes) or a
 * NULL player. */
OmxBool Omx_SetAudioTempo(OmxPlayer player, int32_t tempoPercent);

/* What a player has done since Omx_Init, for a statistics display. The caller sets `size` to
 * sizeof(OmxStats) as it knows it; the player fills the fields that fit in that many bytes
 * and leaves `size` alone, so a caller built against an older, shorter struct keeps working
 * when fields are added at the end. */
typedef struct OmxStats {
    uint32_t size;             /* bytes of this struct the caller provides */
    int32_t width;             /* the picture size being shown; 0 x 0 before the first one */
    int32_t height;
    uint32_t picturesShown;    /* pictures put into the main window */
    uint32_t picturesDropped;  /* queued video frames thrown away unshown: their picture size
                                  cannot be shown, or no window can show them (frames the full
                                  queue refused are the caller's to count) */
    int32_t queuedFrames;      /* frames waiting in the queue now, audio and video */
    int32_t msSinceLastPicture; /* milliseconds since the last picture was shown; -1 none yet */
} OmxStats;

/* Fills `stats` (see OmxStats). Returns 1; 0, touching nothing, for a NULL player, a NULL
 * `stats` or a `size` smaller than its own field. Any thread. */
OmxBool Omx_GetStats(OmxPlayer player, OmxStats* stats);

#ifdef __cplusplus
}
#endif

#endif /* OMBRIX_H */
