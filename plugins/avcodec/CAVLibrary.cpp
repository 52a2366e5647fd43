// Loading and binding libavcodec and libavutil, and the bridge from ffmpeg's log.
#include "plugins/avcodec/CAVLibrary.h"

#include <mutex>
#include <string>

#include "platform/system/DebugChannel.h"
#include "plugins/common/CLibraryLocator.h"

namespace {

const char* const kPluginName = "Fenwa_avcodec";

// Kept for the life of the process (the plug-in itself is never unmapped), so the log
// callback handed to libavutil always finds the bound functions.
CAVLibrary* s_pLibrary = nullptr;

}  // namespace

#define FENWA_BIND(library, name) CLibraryLocator::Bind(kPluginName, library, #name, name)

const CAVLibrary* CAVLibrary::Acquire() {
    static std::mutex s_lock;
    std::lock_guard lock(s_lock);
    if (!s_pLibrary) s_pLibrary = new CAVLibrary;
    if (s_pLibrary->m_eState == ELoadState::NotLoaded) s_pLibrary->Load();
    return s_pLibrary->m_eState == ELoadState::Loaded ? s_pLibrary : nullptr;
}

void CAVLibrary::Load() {
    if (!CLibraryLocator::Open(kPluginName, CORVISTO_AVCODEC_SONAME, m_avcodec)) return;
    m_eState = ELoadState::Failed;
    if (!CLibraryLocator::Open(kPluginName, CORVISTO_AVUTIL_SONAME, m_avutil) || !BindAll()) return;
    av_log_set_callback(&CAVLibrary::OnLibraryLog);
    m_eState = ELoadState::Loaded;
}

bool CAVLibrary::BindAll() {
    // Every binding is attempted, so the debug channel names each missing function.
    bool bComplete = FENWA_BIND(m_avcodec, avcodec_find_decoder);
    bComplete &= FENWA_BIND(m_avcodec, avcodec_alloc_context3);
    bComplete &= FENWA_BIND(m_avcodec, avcodec_open2);
    bComplete &= FENWA_BIND(m_avcodec, avcodec_send_packet);
    bComplete &= FENWA_BIND(m_avcodec, avcodec_flush_buffers);
    bComplete &= FENWA_BIND(m_avcodec, avcodec_receive_frame);
    bComplete &= FENWA_BIND(m_avcodec, avcodec_free_context);
    bComplete &= FENWA_BIND(m_avcodec, av_packet_alloc);
    bComplete &= FENWA_BIND(m_avcodec, av_packet_free);
    bComplete &= FENWA_BIND(m_avutil, av_frame_alloc);
    bComplete &= FENWA_BIND(m_avutil, av_frame_free);
    bComplete &= FENWA_BIND(m_avutil, av_mallocz);
    bComplete &= FENWA_BIND(m_avutil, av_free);
    bComplete &= FENWA_BIND(m_avutil, av_log_set_callback);
    bComplete &= FENWA_BIND(m_avutil, av_log_get_level);
    bComplete &= FENWA_BIND(m_avutil, av_log_format_line2);
    return bComplete;
}

void CAVLibrary::OnLibraryLog(void* pClass, int iLevel, const char* szFormat, va_list args) {
    if (!platform::debugEnabled() || iLevel > s_pLibrary->av_log_get_level()) return;
    // The prefix flag carries "the last line ended" across the calls of one thread. It sits in
    // the static TLS block (initial-exec) rather than in a block the loader allocates on each
    // thread's first use: the AddressSanitizer runtime of GCC 12 guesses the bounds of such
    // blocks from the bytes before them and, when a block starts 16 bytes into a page, hands
    // its leak check a wild range that crashes it at exit.
    __attribute__((tls_model("initial-exec"))) thread_local int iPrintPrefix = 1;
    char szLine[1024];
    if (s_pLibrary->av_log_format_line2(pClass, iLevel, szFormat, args, szLine, sizeof szLine,
                                        &iPrintPrefix) >= 0) {
        platform::debugOutput(szLine);
    }
}
