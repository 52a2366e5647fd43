// A built Fenwa_*.so plug-in loaded by path from the program folder with dlopen, as the
// engine loads it, and its four exports (and the optional flush) bound by name.
#pragma once

#include <string>

#include "plugins/contract/FenwaContract.h"

namespace plugintest {

class FenwaPlugin {
public:
    // Loads CORVISTO_PROGRAM_DIR/<fileName>; throws std::runtime_error when it cannot.
    explicit FenwaPlugin(const std::string& fileName);
    ~FenwaPlugin();
    FenwaPlugin(const FenwaPlugin&) = delete;
    FenwaPlugin& operator=(const FenwaPlugin&) = delete;

    FenwaIsRightMediaType isRightMediaType = nullptr;
    FenwaMediaInit mediaInit = nullptr;
    FenwaStartDecode startDecode = nullptr;
    FenwaReleaseDecoder releaseDecoder = nullptr;
    FenwaFlushDecode flushDecode = nullptr;  // null when the plug-in has none

private:
    void* handle_ = nullptr;
};

// A picture format record as the engine fills it: zeroed, then width and height.
FenwaPictureFormat pictureFormat(int width, int height);

// A sound format record as the engine fills it for raw AAC at `rate`.
FenwaSoundFormat soundFormat(int rate, int channels = 2);

}  // namespace plugintest
