// Loading libavfilter by the soname of the one the program was built against.
#include "platform/audio/FilterLibrary.h"

namespace platform {

const FilterLibrary& FilterLibrary::instance() {
    // Never destroyed: a filter closed while the process ends still finds its functions.
    static const FilterLibrary* const library = new FilterLibrary;
    return *library;
}

FilterLibrary::FilterLibrary() {
    const std::string failure = std::string(CORVISTO_AVFILTER_SONAME) + " could not be loaded: ";
    if (!library_.open(CORVISTO_AVFILTER_SONAME)) {
        error_ = failure + library_.error();
    } else if (!bindAll()) {
        library_.close();
        error_ = failure + error_;
    }
}

bool FilterLibrary::bindAll() {
    const auto bind = [this](const char* name, auto*& function) {
        if (library_.bind(name, function)) return true;
        error_ = std::string("it lacks ") + name;
        return false;
    };
#define CORVISTO_BIND(name) bind(#name, name)
    const bool complete = CORVISTO_BIND(avfilter_graph_alloc) && CORVISTO_BIND(avfilter_graph_free) &&
                          CORVISTO_BIND(avfilter_get_by_name) && CORVISTO_BIND(avfilter_graph_create_filter) &&
                          CORVISTO_BIND(avfilter_inout_alloc) && CORVISTO_BIND(avfilter_inout_free) &&
                          CORVISTO_BIND(avfilter_graph_parse_ptr) && CORVISTO_BIND(avfilter_graph_config) &&
                          CORVISTO_BIND(av_buffersrc_add_frame) && CORVISTO_BIND(av_buffersink_get_frame);
#undef CORVISTO_BIND
    return complete;
}

}  // namespace platform
