// fenwa_probe PLUGIN TYPE: loads a plug-in by path and creates one decoder of TYPE ("H264"
// or "0AAC"), so a test can run it from a folder of its choosing as the program folder.
// Exit status 0: a decoder was created (and released); 1: MediaInit gave none; 2: misuse.
#include <dlfcn.h>

#include <cstring>

#include "plugins/contract/FenwaContract.h"

int main(int argc, char** argv) {
    if (argc != 3 || std::strlen(argv[2]) != 4) return 2;
    void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!plugin) return 2;
    auto mediaInit = reinterpret_cast<FenwaMediaInit>(dlsym(plugin, FENWA_EXPORT_MEDIA_INIT));
    auto releaseDecoder = reinterpret_cast<FenwaReleaseDecoder>(dlsym(plugin, FENWA_EXPORT_RELEASE_DECODER));
    if (!mediaInit || !releaseDecoder) return 2;

    const char* code = argv[2];
    const uint32_t type = FENWA_FOURCC(code[0], code[1], code[2], code[3]);
    FenwaPictureFormat picture{};
    picture.biWidth = 320;
    picture.biHeight = 240;
    FenwaSoundFormat sound{};
    sound.nChannels = 2;
    sound.nSamplesPerSec = 44100;
    const uint8_t config[2] = {0x12, 0x10};  // AAC-LC, 44,100 Hz, stereo
    FenwaDecoder decoder = type == FENWA_TYPE_AAC ? mediaInit(type, &sound, config, 2)
                                                  : mediaInit(type, &picture, nullptr, 0);
    if (!decoder) return 1;
    releaseDecoder(decoder);
    return 0;
}
