// A copy of the built program folder (CORVISTO_PROGRAM_DIR) without its logs, in a temporary
// folder, so the player a test starts from it writes a log of its own there.
#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class ProgramCopy {
public:
    ProgramCopy();

    const std::string& folder() const { return dir_.path(); }
    std::string program() const { return dir_.file("corvisto"); }
    // The text of every log file, in name order (a run over midnight spans two files).
    std::string log() const;
    // How many times `text` occurs in the log.
    std::size_t count(const std::string& text) const;

    // Starts the copy's player with `arguments` and waits (up to `limit`) until its window is
    // built and takes hand-offs: found by its title, and the log's line for a built window
    // written once more. `shown` says whether both came in time.
    std::unique_ptr<ChildProcess> startPlayer(const std::vector<std::string>& arguments,
                                              std::chrono::milliseconds limit, bool& shown) const;

private:
    TempDir dir_;
};

}  // namespace testsupport
