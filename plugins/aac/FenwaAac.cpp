// The four exports of Fenwa_aac: raw AAC frames to interleaved 16-bit PCM over FAAD2. The
// decoder handle is FAAD2's own.
#include <cstring>

#include "plugins/aac/CFaadLibrary.h"
#include "plugins/common/CLiveHandles.h"
#include "plugins/contract/FenwaContract.h"

namespace {

CLiveHandles& LiveDecoders() {
    static CLiveHandles s_live;
    return s_live;
}

}  // namespace

int IsRightMediaType(uint32_t type) { return type == FENWA_TYPE_AAC ? 1 : 0; }

FenwaDecoder MediaInit(uint32_t type, const void* format, const uint8_t* config, int32_t configLength) {
    try {
        // The priming call has nothing to do here and leaves FAAD2 unloaded.
        if (type != FENWA_TYPE_AAC || !format || !config || configLength <= 0) return nullptr;
        const CFaadLibrary* pFaad = CFaadLibrary::Acquire();
        if (!pFaad) return nullptr;
        NeAACDecHandle hDecoder = pFaad->NeAACDecOpen();
        if (!hDecoder) return nullptr;

        NeAACDecConfigurationPtr pConfig = pFaad->NeAACDecGetCurrentConfiguration(hDecoder);
        pConfig->defSampleRate = static_cast<const FenwaSoundFormat*>(format)->nSamplesPerSec;
        pFaad->NeAACDecSetConfiguration(hDecoder, pConfig);

        // FAAD2 reports the stream's rate and channels per frame; these are not kept.
        unsigned long nSampleRate = 0;
        unsigned char nChannels = 0;
        const signed char nInit = static_cast<signed char>(
            pFaad->NeAACDecInit2(hDecoder, const_cast<uint8_t*>(config),
                                 static_cast<unsigned long>(configLength), &nSampleRate, &nChannels));
        if (nInit < 0) {
            pFaad->NeAACDecClose(hDecoder);
            return nullptr;
        }
        LiveDecoders().Add(hDecoder);
        return hDecoder;
    } catch (...) {
        return nullptr;
    }
}

int StartDecode(FenwaDecoder decoder, const uint8_t* input, int32_t inputLength, uint8_t* output,
                int32_t* outputLength) {
    try {
        if (!outputLength || !input || inputLength <= 0 || !LiveDecoders().Contains(decoder)) return 0;
        // A live handle means the library was bound when it was made.
        const CFaadLibrary* pFaad = CFaadLibrary::Acquire();
        NeAACDecFrameInfo info{};
        void* pSamples = pFaad->NeAACDecDecode(decoder, &info, const_cast<uint8_t*>(input),
                                               static_cast<unsigned long>(inputLength));
        if (info.error != 0) {
            *outputLength = 0;
            return 0;
        }
        if (output && pSamples && info.samples > 0) {
            // The caller's area has no stated capacity; a frame beyond the engine's is refused.
            const unsigned long nBytes = info.samples * 2;
            if (nBytes > FENWA_AUDIO_OUTPUT_SIZE) return 0;
            std::memcpy(output, pSamples, nBytes);
            *outputLength = static_cast<int32_t>(nBytes);
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

int ReleaseDecoder(FenwaDecoder decoder) {
    try {
        if (!LiveDecoders().Remove(decoder)) return 0;
        CFaadLibrary::Acquire()->NeAACDecClose(decoder);
        return 1;
    } catch (...) {
        return 0;
    }
}
