// The libavcodec and libavutil functions Fenwa_avcodec calls, bound by name at run time.
// The libraries are loaded once per process, by the first decoder created, and never
// unloaded; ffmpeg's own log is routed into the debug channel from then on.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "platform/system/DynamicLibrary.h"

class CAVLibrary {
public:
    // The bound libraries, loading them at the first call; null when they are not usable.
    // Safe when several threads call it at once. A missing libavcodec is tried again at the
    // next call; once libavcodec is held, a missing libavutil or function fails for good.
    static const CAVLibrary* Acquire();

    // Named and typed as the library's own functions.
    decltype(&::avcodec_find_decoder) avcodec_find_decoder = nullptr;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3 = nullptr;
    decltype(&::avcodec_open2) avcodec_open2 = nullptr;
    decltype(&::avcodec_send_packet) avcodec_send_packet = nullptr;
    decltype(&::avcodec_receive_frame) avcodec_receive_frame = nullptr;
    decltype(&::avcodec_flush_buffers) avcodec_flush_buffers = nullptr;
    decltype(&::avcodec_free_context) avcodec_free_context = nullptr;
    decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
    decltype(&::av_packet_free) av_packet_free = nullptr;
    decltype(&::av_frame_alloc) av_frame_alloc = nullptr;
    decltype(&::av_frame_free) av_frame_free = nullptr;
    decltype(&::av_mallocz) av_mallocz = nullptr;
    decltype(&::av_free) av_free = nullptr;
    decltype(&::av_log_set_callback) av_log_set_callback = nullptr;
    decltype(&::av_log_get_level) av_log_get_level = nullptr;
    decltype(&::av_log_format_line2) av_log_format_line2 = nullptr;

private:
    enum class ELoadState { NotLoaded, Loaded, Failed };

    CAVLibrary() = default;
    void Load();
    bool BindAll();
    static void OnLibraryLog(void* pClass, int iLevel, const char* szFormat, va_list args);

    ELoadState m_eState = ELoadState::NotLoaded;
    platform::DynamicLibrary m_avcodec;
    platform::DynamicLibrary m_avutil;
};
