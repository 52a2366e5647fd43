// A picture of the video saved as a PNG file of its own size: converted from YUV 4:2:0 with
// libswscale, encoded with libavcodec's PNG encoder, written under a temporary name in the
// target folder and renamed into place, so that no half-written picture ever carries the name.
#pragma once

#include <cstddef>
#include <cstdint>

class CSnapshotFile {
public:
    // pYuv: iLen bytes of planar YUV 4:2:0 (luma nWidth x nHeight, then Cb and Cr of
    // nWidth/2 x nHeight/2 each; both sides even). Saves "<pFolder>/<pName>.png", or
    // "<pName>_2.png" and up when that name is taken, and gives its path in pPath (nPathSize
    // bytes). False on failure, logged with the operation that failed; nothing is left behind.
    static bool Save(const std::uint8_t* pYuv, int iLen, int nWidth, int nHeight, const char* pFolder,
                     const char* pName, char* pPath, std::size_t nPathSize);
};
