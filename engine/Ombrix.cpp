// The exports of libombrix.so (the fifteen, the end of a video stream, the sound not yet
// heard, the sound's speed and the counts): each checks the handle and hands over to its CPlayer.
#include "engine/Ombrix.h"

#include "engine/CDecoderManager.h"
#include "engine/CPlayer.h"
#include "platform/system/DynamicLibrary.h"
#include "platform/video/VideoSurface.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

// Gives each export C linkage and default visibility, so callers of the shared library find it
// under its plain, unmangled name.
#define OMX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The handle is the CPlayer pointer that Omx_Init returned, cast back; each export checks it for
// null before calling this.
CPlayer* PlayerOf(OmxPlayer hPlayer) { return static_cast<CPlayer*>(hPlayer); }

platform::Rect MakeRect(int32_t nLeft, int32_t nTop, int32_t nRight, int32_t nBottom) {
    return {nLeft, nTop, nRight, nBottom};
}

}  // namespace

OMX_EXPORT int32_t Omx_SysInit(void) {
    platform::VideoSurface::prepareProcess();
    const std::string strPath = CDecoderManager::PluginFolder() + "/Fenwa_avcodec.so";
    std::error_code error;
    // The error_code overload reports a failed status lookup as false instead of throwing, so an
    // unreadable path also returns -1, the same as a missing file.
    if (!std::filesystem::is_regular_file(strPath, error)) return -1;
    platform::DynamicLibrary library;
    if (!library.open(strPath)) return 0;
    FenwaMediaInit pMediaInit = nullptr;
    FenwaReleaseDecoder pReleaseDecoder = nullptr;
    // When either symbol cannot be bound, no decoder is made, yet the call still returns 1 because
    // the library did load.
    if (library.bind(FENWA_EXPORT_MEDIA_INIT, pMediaInit) && library.bind(FENWA_EXPORT_RELEASE_DECODER, pReleaseDecoder)) {
        // A decoder of type none with no configuration is created only to run the plug-in's setup,
        // then released at once when one comes back.
        if (FenwaDecoder hDecoder = pMediaInit(FENWA_TYPE_NONE, nullptr, nullptr, 0)) pReleaseDecoder(hDecoder);
    }
    return 1;
}

OMX_EXPORT OmxPlayer Omx_Init(void) {
    platform::VideoSurface::prepareProcess();
    // The nothrow form turns a failed allocation into a null handle rather than an exception
    // crossing the C boundary.
    CPlayer* pPlayer = new (std::nothrow) CPlayer;
    if (!pPlayer) return nullptr;
    // A player whose Start fails is deleted here, so the caller gets either a running player or
    // null.
    if (!pPlayer->Start()) {
        delete pPlayer;
        return nullptr;
    }
    return pPlayer;
}

OMX_EXPORT OmxBool Omx_SetShowRect(OmxPlayer hPlayer, OmxWindow hWnd, int32_t nLeft, int32_t nTop, int32_t nRight,
                                   int32_t nBottom) {
    if (!hPlayer) return 0;
    PlayerOf(hPlayer)->SetShowRect(hWnd, MakeRect(nLeft, nTop, nRight, nBottom));
    return 1;
}

OMX_EXPORT OmxBool Omx_SetShowRect2(OmxPlayer hPlayer, OmxWindow hWnd, int32_t nLeft, int32_t nTop, int32_t nRight,
                                    int32_t nBottom) {
    if (!hPlayer) return 0;
    PlayerOf(hPlayer)->SetShowRect2(hWnd, MakeRect(nLeft, nTop, nRight, nBottom));
    return 1;
}

OMX_EXPORT OmxBool Omx_ShowRect2(OmxPlayer hPlayer, int32_t nSwitch) {
    if (!hPlayer) return 0;
    PlayerOf(hPlayer)->ShowRect2(nSwitch);
    return 1;
}

OMX_EXPORT OmxBool Omx_SetVideoData(OmxPlayer hPlayer, const uint8_t* pData, int32_t iLen, int32_t nWidth,
                                    int32_t nHeight) {
    if (!hPlayer) return 0;
    return PlayerOf(hPlayer)->PutFrame(FRAME_KIND_VIDEO, pData, iLen, nWidth, nHeight, 0) ? 1 : 0;
}

OMX_EXPORT OmxBool Omx_SetAudioData(OmxPlayer hPlayer, const uint8_t* pData, int32_t iLen, int32_t nSampleRate) {
    if (!hPlayer) return 0;
    return PlayerOf(hPlayer)->PutFrame(FRAME_KIND_AUDIO, pData, iLen, 0, 0, nSampleRate) ? 1 : 0;
}

OMX_EXPORT OmxBool Omx_EndVideoData(OmxPlayer hPlayer) {
    if (!hPlayer) return 0;
    return PlayerOf(hPlayer)->EndVideoData() ? 1 : 0;
}

OMX_EXPORT int32_t Omx_ClearMediaData(OmxPlayer hPlayer) {
    if (!hPlayer) return 0;
    return PlayerOf(hPlayer)->ClearMediaData();
}

OMX_EXPORT const uint8_t* Omx_GetYUVData(OmxPlayer hPlayer, int32_t* pLen, int32_t* pWidth, int32_t* pHeight) {
    if (!hPlayer) return nullptr;
    return PlayerOf(hPlayer)->GetYUVData(pLen, pWidth, pHeight);
}

OMX_EXPORT OmxBool Omx_SetMute(OmxPlayer hPlayer, OmxBool bMute) {
    // A null handle returns 1 here, unlike most exports, as the header states for Omx_SetMute.
    if (!hPlayer) return 1;
    return PlayerOf(hPlayer)->SetMute(bMute != 0) ? 1 : 0;
}

OMX_EXPORT OmxBool Omx_UnInit(OmxPlayer hPlayer) {
    if (!hPlayer) return 0;
    CPlayer* pPlayer = PlayerOf(hPlayer);
    // Stop ends the worker, the audio output and the presenters before delete frees the player,
    // and the handle is invalid from here on.
    pPlayer->Stop();
    delete pPlayer;
    return 1;
}

OMX_EXPORT OmxBool Omx_SetScale(OmxPlayer hPlayer, unsigned char nMode) {
    // Scale and volume return 1 whether or not a player was given.
    if (hPlayer) PlayerOf(hPlayer)->SetScale(nMode);
    return 1;
}

OMX_EXPORT OmxBool Omx_SetVolume(OmxPlayer hPlayer, int32_t nVolume) {
    if (hPlayer) PlayerOf(hPlayer)->SetVolume(nVolume);
    return 1;
}

OMX_EXPORT int32_t Omx_GetVolume(OmxPlayer hPlayer) {
    if (!hPlayer) return 0;
    return PlayerOf(hPlayer)->GetVolume();
}

OMX_EXPORT int32_t Omx_ReShowVideo(OmxPlayer hPlayer) {
    if (!hPlayer) return 0;
    return PlayerOf(hPlayer)->ReShowVideo();
}

OMX_EXPORT int32_t Omx_GetAudioDelay(OmxPlayer hPlayer) {
    if (!hPlayer) return -1;
    return PlayerOf(hPlayer)->GetAudioDelay();
}

OMX_EXPORT OmxBool Omx_SetAudioTempo(OmxPlayer hPlayer, int32_t nTempoPercent) {
    if (!hPlayer) return 0;
    return PlayerOf(hPlayer)->SetAudioTempo(nTempoPercent) ? 1 : 0;
}

OMX_EXPORT OmxBool Omx_GetStats(OmxPlayer hPlayer, OmxStats* pStats) {
    // The caller's size must at least cover the size field itself, 4 bytes; anything smaller
    // touches nothing and returns 0.
    if (!hPlayer || !pStats || pStats->size < sizeof(pStats->size)) return 0;
    OmxStats stats = PlayerOf(hPlayer)->GetStats();
    // The caller's size is written back over the player's copy, so the field reads unchanged after
    // the copy.
    stats.size = pStats->size;
    // Copies only what both sides know: a caller whose 24-byte struct ends at queuedFrames leaves
    // msSinceLastPicture untouched, and a larger struct gets only sizeof(OmxStats) bytes.
    std::memcpy(pStats, &stats, std::min<std::size_t>(pStats->size, sizeof(OmxStats)));
    return 1;
}
