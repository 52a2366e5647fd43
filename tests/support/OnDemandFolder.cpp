// Placing a made clip into a folder of its own.
#include "tests/support/OnDemandFolder.h"

#include <filesystem>
#include <stdexcept>

namespace testsupport {

OnDemandFolder::OnDemandFolder(const std::string& name, const ClipSpec& spec) {
    const std::filesystem::path target(dir_.file(name));
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    if (!error) std::filesystem::copy_file(makeClip(spec), target, error);
    if (error) throw std::runtime_error("on-demand folder: " + target.string() + ": " + error.message());
}

}  // namespace testsupport
