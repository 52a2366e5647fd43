/*
 * The decoder plug-in contract between the media engine Ombrix and a Fenwa_*.so plug-in.
 *
 * A plug-in is a shared object in the program folder named Fenwa_<anything>.so that exports
 * the four functions below with C linkage. The engine loads it by full path, binds the four
 * names, asks IsRightMediaType and drives the first plug-in that accepts a type through
 * MediaInit, StartDecode and ReleaseDecoder. Nothing else crosses the boundary: integers are
 * 32-bit, booleans are return values 1/0, every pointer is an address in the caller's process.
 */
#ifndef FENWA_CONTRACT_H
#define FENWA_CONTRACT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Media type codes: four ASCII characters, the first in the least significant byte. */
#define FENWA_FOURCC(a, b, c, d) \
    ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | \
     ((uint32_t)(uint8_t)(d) << 24))

#define FENWA_TYPE_NONE 0u                               /* the priming call only */
#define FENWA_TYPE_H264 FENWA_FOURCC('H', '2', '6', '4') /* 0x34363248 */
#define FENWA_TYPE_AAC FENWA_FOURCC('0', 'A', 'A', 'C')  /* 0x43414130 */
#define FENWA_TYPE_WMV3 FENWA_FOURCC('W', 'M', 'V', '3')
#define FENWA_TYPE_RWMV FENWA_FOURCC('R', 'W', 'M', 'V') /* 0x564D5752 */
#define FENWA_TYPE_DIVX FENWA_FOURCC('D', 'I', 'V', 'X')
#define FENWA_TYPE_MPEG FENWA_FOURCC('M', 'P', 'E', 'G')
#define FENWA_TYPE_XVID FENWA_FOURCC('X', 'V', 'I', 'D')
#define FENWA_TYPE_WMV2 FENWA_FOURCC('W', 'M', 'V', '2')
#define FENWA_TYPE_WMA FENWA_FOURCC('0', 'W', 'M', 'A')  /* 0x414D5730 */

/* The picture format record passed to MediaInit for video: 40 bytes, little-endian, laid
 * out as BITMAPINFOHEADER. The engine zeroes it and sets only biWidth and biHeight; a video
 * plug-in reads those two fields and nothing else. */
#pragma pack(push, 1)
typedef struct FenwaPictureFormat {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} FenwaPictureFormat;

/* The sound format record passed to MediaInit for audio: 18 bytes, little-endian, laid out
 * as WAVEFORMATEX. The engine sets format tag 0x00FF (raw AAC), 2 channels, the stream's
 * sample rate, rate x 4 bytes a second, block alignment 4, 16 bits and cbSize 2. The
 * configuration bytes travel in MediaInit's own argument, not behind this record. */
typedef struct FenwaSoundFormat {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
} FenwaSoundFormat;
#pragma pack(pop)

#define FENWA_SOUND_FORMAT_RAW_AAC 0x00FF

/* The engine's output areas: pictures and sound are written into caller-owned buffers. A
 * picture is planar YUV 4:2:0 at the MediaInit size W x H: H rows of W luma bytes, then H/2
 * rows of W/2 Cb bytes, then H/2 rows of W/2 Cr bytes, with no gaps. The video area of a
 * decoder holds FenwaVideoAreaSize(W, H) bytes: the picture, and never less than
 * FENWA_VIDEO_OUTPUT_SIZE; sides run from 1 to FENWA_VIDEO_MAX_SIDE. The sound area holds
 * FENWA_AUDIO_OUTPUT_SIZE bytes. */
#define FENWA_VIDEO_OUTPUT_SIZE 5745600
#define FENWA_VIDEO_MAX_SIDE 8192
#define FENWA_AUDIO_OUTPUT_SIZE 65536

/* The bytes of the video output area for pictures of width x height; -1 for a size outside
 * 1 to FENWA_VIDEO_MAX_SIDE on either side. */
static inline int64_t FenwaVideoAreaSize(int32_t width, int32_t height) {
    int64_t picture;
    if (width < 1 || height < 1 || width > FENWA_VIDEO_MAX_SIDE || height > FENWA_VIDEO_MAX_SIDE) return -1;
    picture = (int64_t)width * height + 2 * (int64_t)(width / 2) * (height / 2);
    return picture < FENWA_VIDEO_OUTPUT_SIZE ? FENWA_VIDEO_OUTPUT_SIZE : picture;
}
/* Zero bytes the engine places after every video input frame (not counted in its length). */
#define FENWA_INPUT_PADDING 8

/* An opaque decoder instance owned by the plug-in; NULL means failure. */
typedef void* FenwaDecoder;

/* 1 if this plug-in decodes `type`, else 0. No side effects; callable before MediaInit. */
typedef int (*FenwaIsRightMediaType)(uint32_t type);

/* Creates one decoder instance for `type`. `format` points to a FenwaPictureFormat (video)
 * or a FenwaSoundFormat (audio); `config` points to `configLength` codec set-up bytes (for
 * AAC the two-byte AudioSpecificConfig) or is NULL with length 0; the plug-in copies what it
 * keeps. The first instance loads the plug-in's decoding library. Type 0 does the plug-in's
 * priming work and returns NULL. Returns NULL on any failure, freeing what it made. */
typedef FenwaDecoder (*FenwaMediaInit)(uint32_t type, const void* format, const uint8_t* config,
                                       int32_t configLength);

/* Decodes one input frame of `inputLength` bytes (video: an Annex B access unit followed by
 * FENWA_INPUT_PADDING zero bytes; audio: a raw AAC frame without its ADTS header) into the
 * caller's `output` area. The caller sets *outputLength to 0 first. Returns 1 when the call
 * went through, with *outputLength the bytes written (0 when no picture or sound came out
 * yet); 0 on failure (NULL handle, decoder error or a fault inside the library). */
typedef int (*FenwaStartDecode)(FenwaDecoder decoder, const uint8_t* input, int32_t inputLength,
                                uint8_t* output, int32_t* outputLength);

/* Closes the instance and frees everything behind it; the handle is invalid afterwards.
 * Returns 1 when an instance was released, 0 for NULL or on failure. */
typedef int (*FenwaReleaseDecoder)(FenwaDecoder decoder);

/* Optional, beside the four: the end of the stream. Takes out one picture the decoder still
 * holds once no input frame follows (pictures kept back for reordering) into the caller's
 * `output` area; the caller sets *outputLength to 0 first and calls again until a call
 * writes nothing. Returns 1 when the call went through, with *outputLength the bytes written
 * (0: nothing is left, and the decoder then takes a new stream from its next key frame); 0
 * on failure. A plug-in without it leaves those pictures unshown. */
typedef int (*FenwaFlushDecode)(FenwaDecoder decoder, uint8_t* output, int32_t* outputLength);

/* The exported names the engine binds. */
#define FENWA_EXPORT_IS_RIGHT_MEDIA_TYPE "IsRightMediaType"
#define FENWA_EXPORT_MEDIA_INIT "MediaInit"
#define FENWA_EXPORT_START_DECODE "StartDecode"
#define FENWA_EXPORT_RELEASE_DECODER "ReleaseDecoder"
#define FENWA_EXPORT_FLUSH_DECODE "FlushDecode"

/* A plug-in's own source defines FENWA_PLUGIN_BUILD and implements these four exports; the
 * engine never declares them, so it cannot call a plug-in other than through dlsym. */
#ifdef FENWA_PLUGIN_BUILD
__attribute__((visibility("default"))) int IsRightMediaType(uint32_t type);
__attribute__((visibility("default"))) FenwaDecoder MediaInit(uint32_t type, const void* format,
                                                              const uint8_t* config,
                                                              int32_t configLength);
__attribute__((visibility("default"))) int StartDecode(FenwaDecoder decoder, const uint8_t* input,
                                                       int32_t inputLength, uint8_t* output,
                                                       int32_t* outputLength);
__attribute__((visibility("default"))) int ReleaseDecoder(FenwaDecoder decoder);
#endif
/* A plug-in that offers the optional export defines FENWA_PLUGIN_FLUSH as well. */
#if defined(FENWA_PLUGIN_BUILD) && defined(FENWA_PLUGIN_FLUSH)
__attribute__((visibility("default"))) int FlushDecode(FenwaDecoder decoder, uint8_t* output,
                                                       int32_t* outputLength);
#endif

#ifdef __cplusplus
}

static_assert(sizeof(FenwaPictureFormat) == 40, "picture format record is 40 bytes");
static_assert(offsetof(FenwaPictureFormat, biWidth) == 4 && offsetof(FenwaPictureFormat, biHeight) == 8);
static_assert(offsetof(FenwaPictureFormat, biBitCount) == 14 && offsetof(FenwaPictureFormat, biClrImportant) == 36);
static_assert(sizeof(FenwaSoundFormat) == 18, "sound format record is 18 bytes");
static_assert(offsetof(FenwaSoundFormat, nSamplesPerSec) == 4 && offsetof(FenwaSoundFormat, nAvgBytesPerSec) == 8);
static_assert(offsetof(FenwaSoundFormat, nBlockAlign) == 12 && offsetof(FenwaSoundFormat, cbSize) == 16);
static_assert(FENWA_TYPE_H264 == 0x34363248u && FENWA_TYPE_AAC == 0x43414130u);
static_assert(FENWA_TYPE_RWMV == 0x564D5752u && FENWA_TYPE_WMA == 0x414D5730u);
#endif

#endif /* FENWA_CONTRACT_H */
