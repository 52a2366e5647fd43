// ADTS fixed header to AudioSpecificConfig: object type = profile + 1, then the sampling
// frequency index and the channel configuration.
#include "engine/AdtsConfig.h"

bool AdtsToAudioSpecificConfig(const uint8_t* pData, int iLen, uint8_t pConfig[2]) {
    pConfig[0] = pConfig[1] = 0;
    if (!pData || iLen < 4 || pData[0] != 0xFF || (pData[1] & 0xF0) != 0xF0) return false;
    const int nProfile = (pData[2] >> 6) & 0x03;
    const int nFrequencyIndex = (pData[2] >> 2) & 0x0F;
    const int nChannels = ((pData[2] & 0x01) << 2) | ((pData[3] >> 6) & 0x03);
    const int nObjectType = nProfile + 1;
    pConfig[0] = static_cast<uint8_t>((nObjectType << 3) | (nFrequencyIndex >> 1));
    pConfig[1] = static_cast<uint8_t>(((nFrequencyIndex & 1) << 7) | (nChannels << 3));
    return true;
}
