// The libavfilter functions the time-stretching filter calls, bound by name at run time: the
// library (and the many it needs) is loaded by the first filter opened in a process, so a
// player that only ever plays at normal speed never maps it. Loaded at most once per process
// and never unloaded; a library that cannot be loaded or lacks a function is not tried again.
#pragma once

#include <cstdint>  // before libavutil's headers, which need UINT64_C in C++

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <string>

#include "platform/system/DynamicLibrary.h"

namespace platform {

class FilterLibrary {
public:
    // The process's one instance, loading the library at the first call; safe when several
    // threads make the first call at once.
    static const FilterLibrary& instance();

    // Every function below is bound; otherwise error() says why not.
    bool usable() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // Named and typed as the library's own functions.
    decltype(&::avfilter_graph_alloc) avfilter_graph_alloc = nullptr;
    decltype(&::avfilter_graph_free) avfilter_graph_free = nullptr;
    decltype(&::avfilter_get_by_name) avfilter_get_by_name = nullptr;
    decltype(&::avfilter_graph_create_filter) avfilter_graph_create_filter = nullptr;
    decltype(&::avfilter_inout_alloc) avfilter_inout_alloc = nullptr;
    decltype(&::avfilter_inout_free) avfilter_inout_free = nullptr;
    decltype(&::avfilter_graph_parse_ptr) avfilter_graph_parse_ptr = nullptr;
    decltype(&::avfilter_graph_config) avfilter_graph_config = nullptr;
    decltype(&::av_buffersrc_add_frame) av_buffersrc_add_frame = nullptr;
    decltype(&::av_buffersink_get_frame) av_buffersink_get_frame = nullptr;

private:
    FilterLibrary();
    bool bindAll();

    DynamicLibrary library_;
    std::string error_;
};

}  // namespace platform
