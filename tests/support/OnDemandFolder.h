// A folder the media server simulator serves on-demand files from (--vod-dir), holding a copy
// of one clip made with ffmpeg, under the name the player asks for.
//
//   testsupport::OnDemandFolder vod("vod/lesson/part1.mp4", spec);  // sub-folders are made
//   config.vodFolder = vod.path();
#pragma once

#include "tests/support/MediaClips.h"
#include "tests/support/TempDir.h"

#include <string>

namespace testsupport {

class OnDemandFolder {
public:
    // Throws std::runtime_error when the clip cannot be made or copied.
    OnDemandFolder(const std::string& name, const ClipSpec& spec);

    const std::string& path() const { return dir_.path(); }

private:
    TempDir dir_;
};

}  // namespace testsupport
