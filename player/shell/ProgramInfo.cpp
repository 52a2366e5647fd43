// The texts of --help and --version.
#include "player/shell/ProgramInfo.h"

#include <cstring>

namespace {

constexpr const char USAGE_TEXT[] =
    "Usage: corvisto PlayType#Addr#ConfID#FileName#UniType\n"
    "       corvisto /path/to/course/marker.strg\n"
    "       corvisto corvisto:LINK\n"
    "       corvisto --help | --version\n"
    "\n"
    "Plays what the command string names: a live conference (PlayType 1 or 2) or a file on\n"
    "demand (3) from the media server at Addr, or a local course (4). UniType is the live\n"
    "stream mode: 1 resource, 2 movie, 4 composite; 0 for recorded play. Runs of '#' count as\n"
    "one separator, so an unused field needs a filler: 1#10.0.0.1#1024#x#4 is the live\n"
    "conference 1024 on 10.0.0.1 in composite mode, 3#10.0.0.1#0#/vod/a.mp4#0 a file on demand.\n"
    "\n"
    "A text without '#' is a local course: the path of the course's marker file (ending in\n"
    ".strg), beside its folder resource/ with FileDescInfo.xml and the clips in files/.\n"
    "\n"
    "A link of the URL scheme corvisto: carries the command string percent-encoded, as a web\n"
    "page starts the player: corvisto:1%2310.0.0.1%231024%23x%234 (or corvisto://...).\n"
    "\n"
    "While a player runs, a start with a command hands it over to that player and ends with\n"
    "status 1; a start without a command ends with status 0. The player itself ends with 1.\n"
    "\n"
    "Environment:\n"
    "  CORVISTO_DEBUG    stderr, or a file to append to: the debug channel's traces\n"
    "  XDG_STATE_HOME    the log goes to $XDG_STATE_HOME/corvisto/log when the program\n"
    "                    folder's log folder cannot be created\n"
    "  DISPLAY           the X display the player opens\n"
    "  SDL_AUDIODRIVER   the sound output (disk, with SDL_DISKAUDIOFILE, writes it to a file)\n"
    "  CORVISTO_NO_SHM   any value: pictures are put without shared memory\n";

}  // namespace

// Compares the whole argument, so a near form such as -h or --help=x returns false, and main goes
// on to take it as command text, a local play when it has no '#'.
bool PrintProgramInfo(const char* pArg, std::FILE* pOut) {
    // A null pArg prints nothing and counts as no request for information.
    if (!pArg) return false;
    if (std::strcmp(pArg, "--help") == 0) {
        std::fputs(USAGE_TEXT, pOut);
        return true;
    }
    if (std::strcmp(pArg, "--version") == 0) {
        // Adjacent literals join at compile time, so CORVISTO_VERSION has to expand to a string
        // literal; the output is one line, the program name, a blank and the version.
        std::fputs("corvisto " CORVISTO_VERSION "\n", pOut);
        return true;
    }
    return false;
}
