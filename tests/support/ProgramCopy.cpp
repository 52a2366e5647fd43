// Copying the program folder and reading the copy's log.
#include "tests/support/ProgramCopy.h"

#include "platform/messaging/TitleSocket.h"
#include "player/shell/StartUp.h"
#include "tests/support/WaitUntil.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>

namespace testsupport {

namespace fs = std::filesystem;

ProgramCopy::ProgramCopy() {
    const char* source = std::getenv("CORVISTO_PROGRAM_DIR");
    if (!source || !*source) throw std::runtime_error("CORVISTO_PROGRAM_DIR is not set");
    // Copies each top-level entry but the log folder, so the copy's log holds only what players
    // started from it write.
    for (const auto& entry : fs::directory_iterator(source)) {
        if (entry.path().filename() == "log") continue;
        fs::copy(entry.path(), fs::path(dir_.path()) / entry.path().filename(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
}

std::string ProgramCopy::log() const {
    std::set<std::string> files;
    std::error_code error;
    // With the error overload a missing log folder yields no files, hence ""; the set sorts them
    // by full path.
    for (const auto& entry : fs::directory_iterator(dir_.file("log"), error))
        if (entry.path().extension() == ".log") files.insert(entry.path().string());
    std::string text;
    for (const auto& file : files) text += readFile(file);
    return text;
}

std::size_t ProgramCopy::count(const std::string& text) const {
    const std::string all = log();
    std::size_t found = 0;
    // Searching on from the end of each match counts non-overlapping occurrences: "aa" in "aaaa"
    // counts 2.
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++found;
    return found;
}

std::unique_ptr<ChildProcess> ProgramCopy::startPlayer(const std::vector<std::string>& arguments,
                                                       std::chrono::milliseconds limit, bool& shown) const {
    // The player is ready when the window-built line appears once more than now: with 2 such lines
    // already logged by earlier players of this copy, it waits for 3.
    const std::size_t built = count("Exit CMainWindow::CreateMainWindow") + 1;
    auto player = std::make_unique<ChildProcess>(program(), arguments);
    // The second wait runs only after the title was found; each may take the full limit.
    shown = waitUntil([] { return platform::findWindowByTitle(PLAYER_WINDOW_TITLE); }, limit) &&
            waitUntil([&] { return count("Exit CMainWindow::CreateMainWindow") == built; }, limit);
    return player;
}

}  // namespace testsupport
