// The factory of the audio device: the SDL 2 implementation.
#include "platform/audio/AudioDevice.h"

#include "platform/audio/SdlAudioDevice.h"

namespace platform {

std::unique_ptr<AudioDevice> AudioDevice::create() { return std::make_unique<SdlAudioDevice>(); }

}  // namespace platform
