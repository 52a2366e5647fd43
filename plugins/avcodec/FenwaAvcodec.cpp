// The four exports of Fenwa_avcodec, video (and "0WMA" sound) decoding over libavcodec, and
// the optional flush at the end of a stream.
#include <chrono>
#include <thread>

#include "platform/system/DebugChannel.h"
#include "plugins/avcodec/CAVDecoder.h"
#include "plugins/common/CLiveHandles.h"
#include "plugins/contract/FenwaContract.h"

namespace {

const auto kPrimingWait = std::chrono::milliseconds(10);

// Every export looks its handle up here first; the set is built at the first call that needs it.
CLiveHandles& LiveDecoders() {
    static CLiveHandles s_live;
    return s_live;
}

}  // namespace

int IsRightMediaType(uint32_t type) { return CAVDecoder::IsAccepted(type) ? 1 : 0; }

FenwaDecoder MediaInit(uint32_t type, const void* format, const uint8_t* config, int32_t configLength) {
    try {
        // Acquired before the type is looked at, so the priming call (type 0) also loads the
        // libraries; a missing libavcodec is tried again at each later call.
        const CAVLibrary* pLibrary = CAVLibrary::Acquire();
        if (type == FENWA_TYPE_NONE) {
            // Priming: the libraries are loaded and ffmpeg's log routed, for the whole process.
            if (!pLibrary) platform::debugOutput("get error\n");
            std::this_thread::sleep_for(kPrimingWait);
            return nullptr;
        }
        // Open's failures are undone by the delete: the destructor frees whatever Open had
        // allocated.
        if (!pLibrary || !CAVDecoder::IsAccepted(type)) return nullptr;
        auto* pDecoder = new CAVDecoder(*pLibrary);
        if (!pDecoder->Open(type, format, config, configLength)) {
            delete pDecoder;
            return nullptr;
        }
        // Registered only after Open succeeds, so StartDecode and FlushDecode never reach a half
        // set-up decoder.
        LiveDecoders().Add(pDecoder);
        return pDecoder;
    } catch (...) {
        return nullptr;
    }
}

int StartDecode(FenwaDecoder decoder, const uint8_t* input, int32_t inputLength, uint8_t* output,
                int32_t* outputLength) {
    try {
        // Null input or output and empty frames are refused inside Decode, which returns 0 for
        // them.
        if (!outputLength || !LiveDecoders().Contains(decoder)) return 0;
        return static_cast<CAVDecoder*>(decoder)->Decode(input, inputLength, output, outputLength);
    } catch (...) {
        return 0;
    }
}

int FlushDecode(FenwaDecoder decoder, uint8_t* output, int32_t* outputLength) {
    try {
        if (!outputLength || !LiveDecoders().Contains(decoder)) return 0;
        return static_cast<CAVDecoder*>(decoder)->Flush(output, outputLength);
    } catch (...) {
        return 0;
    }
}

int ReleaseDecoder(FenwaDecoder decoder) {
    try {
        // Removing before deleting makes a second release of the same handle return 0 rather than
        // delete it twice.
        if (!LiveDecoders().Remove(decoder)) return 0;
        delete static_cast<CAVDecoder*>(decoder);
        return 1;
    } catch (...) {
        return 0;
    }
}
