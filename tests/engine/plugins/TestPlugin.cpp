// Decoder plug-ins built for the engine's tests. They speak the real plug-in contract but
// decode nothing (fakes standing in for codecs in tests that need exact output):
//   TEST_PLUGIN_MODE 1 "tag":  takes H.264, fills each picture with the byte TEST_PLUGIN_TAG;
//                               an input starting with "NOPIC" gives no picture;
//   TEST_PLUGIN_MODE 2 "raw":  takes H.264, passes through an input that is already a whole
//                               YUV 4:2:0 picture of the opened size;
//   TEST_PLUGIN_MODE 3 "pcm":  takes AAC, passes the raw frame through as PCM.
// TEST_PLUGIN_NO_START_DECODE leaves StartDecode out. The TestPlugin* exports let tests see
// what the engine did.
#define FENWA_PLUGIN_BUILD
#include "plugins/contract/FenwaContract.h"

#include <atomic>
#include <cstring>

namespace {

struct Instance {
    int width = 0;
    int height = 0;
};

std::atomic<int> g_decodeCalls{0};
std::atomic<int> g_liveInstances{0};
std::atomic<int> g_paddingFaults{0};
uint8_t g_config[2] = {0, 0};
int g_configLength = -1;

#if TEST_PLUGIN_MODE == 3
constexpr uint32_t kType = FENWA_TYPE_AAC;
#else
constexpr uint32_t kType = FENWA_TYPE_H264;
#endif

}  // namespace

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

TEST_EXPORT int TestPluginTag() { return TEST_PLUGIN_TAG; }
TEST_EXPORT int TestPluginDecodeCalls() { return g_decodeCalls.load(); }
TEST_EXPORT int TestPluginLiveInstances() { return g_liveInstances.load(); }
TEST_EXPORT int TestPluginPaddingFaults() { return g_paddingFaults.load(); }
TEST_EXPORT int TestPluginConfig(uint8_t* config) {
    std::memcpy(config, g_config, 2);
    return g_configLength;
}

int IsRightMediaType(uint32_t type) { return type == kType ? 1 : 0; }

FenwaDecoder MediaInit(uint32_t type, const void* format, const uint8_t* config, int32_t configLength) {
    if (type != kType || !format) return nullptr;
    auto* instance = new Instance;
#if TEST_PLUGIN_MODE == 3
    g_configLength = configLength;
    if (config && configLength >= 2) std::memcpy(g_config, config, 2);
#else
    const auto* picture = static_cast<const FenwaPictureFormat*>(format);
    instance->width = picture->biWidth;
    instance->height = picture->biHeight;
#endif
    ++g_liveInstances;
    return instance;
}

#ifndef TEST_PLUGIN_NO_START_DECODE
int StartDecode(FenwaDecoder decoder, const uint8_t* input, int32_t inputLength, uint8_t* output,
                int32_t* outputLength) {
    if (!decoder || !input || inputLength <= 0 || !output || !outputLength) return 0;
    ++g_decodeCalls;
#if TEST_PLUGIN_MODE == 3
    if (inputLength > FENWA_AUDIO_OUTPUT_SIZE) return 0;
    std::memcpy(output, input, static_cast<size_t>(inputLength));
    *outputLength = inputLength;
#else
    for (int i = 0; i < FENWA_INPUT_PADDING; ++i)
        if (input[inputLength + i] != 0) ++g_paddingFaults;
    const auto* instance = static_cast<const Instance*>(decoder);
    const int32_t size = instance->width * instance->height + 2 * (instance->width / 2) * (instance->height / 2);
    if (size <= 0 || size > FENWA_VIDEO_OUTPUT_SIZE) return 0;
#if TEST_PLUGIN_MODE == 1
    if (inputLength >= 5 && std::memcmp(input, "NOPIC", 5) == 0) return 1;
    std::memset(output, TEST_PLUGIN_TAG, static_cast<size_t>(size));
#else
    if (inputLength != size) return 1;
    std::memcpy(output, input, static_cast<size_t>(size));
#endif
    *outputLength = size;
#endif
    return 1;
}
#endif

int ReleaseDecoder(FenwaDecoder decoder) {
    if (!decoder) return 0;
    delete static_cast<Instance*>(decoder);
    --g_liveInstances;
    return 1;
}
