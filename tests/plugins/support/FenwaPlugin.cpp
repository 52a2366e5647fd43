// Plug-in loading for the tests over dlopen and dlsym.
#include "tests/plugins/support/FenwaPlugin.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>

namespace plugintest {

// Loads with RTLD_NOW so a plug-in whose own symbols cannot be resolved fails here rather than at
// its first call. RTLD_LOCAL keeps its symbols from serving the symbol lookups of libraries loaded
// later.
FenwaPlugin::FenwaPlugin(const std::string& fileName) {
    const char* folder = std::getenv("CORVISTO_PROGRAM_DIR");
    if (!folder) throw std::runtime_error("CORVISTO_PROGRAM_DIR is not set");
    const std::string path = std::string(folder) + "/" + fileName;
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error("cannot load " + path + ": " + dlerror());
    isRightMediaType = reinterpret_cast<FenwaIsRightMediaType>(dlsym(handle_, FENWA_EXPORT_IS_RIGHT_MEDIA_TYPE));
    mediaInit = reinterpret_cast<FenwaMediaInit>(dlsym(handle_, FENWA_EXPORT_MEDIA_INIT));
    startDecode = reinterpret_cast<FenwaStartDecode>(dlsym(handle_, FENWA_EXPORT_START_DECODE));
    releaseDecoder = reinterpret_cast<FenwaReleaseDecoder>(dlsym(handle_, FENWA_EXPORT_RELEASE_DECODER));
    // Only these four exports are required and throw when absent; the flush export is looked up
    // afterwards and may stay null.
    if (!isRightMediaType || !mediaInit || !startDecode || !releaseDecoder)
        throw std::runtime_error(path + " lacks one of the four exports");
    flushDecode = reinterpret_cast<FenwaFlushDecode>(dlsym(handle_, FENWA_EXPORT_FLUSH_DECODE));
}

// After dlclose every bound function pointer dangles, so none may be called once the object is
// destroyed.
FenwaPlugin::~FenwaPlugin() { dlclose(handle_); }

FenwaPictureFormat pictureFormat(int width, int height) {
    // Value-initialised, so every field other than width and height is zero.
    FenwaPictureFormat format{};
    format.biWidth = width;
    format.biHeight = height;
    return format;
}

FenwaSoundFormat soundFormat(int rate, int channels) {
    FenwaSoundFormat format{};
    format.wFormatTag = FENWA_SOUND_FORMAT_RAW_AAC;
    format.nChannels = static_cast<uint16_t>(channels);
    format.nSamplesPerSec = static_cast<uint32_t>(rate);
    // The block is fixed at 4 bytes, as for 16-bit stereo, whatever `channels` is. For example,
    // rate 44100 gives 176400 bytes per second.
    format.nAvgBytesPerSec = static_cast<uint32_t>(rate) * 4;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    format.cbSize = 2;
    return format;
}

}  // namespace plugintest
