// The faults the simulator injects on command: what goes wrong on the control connection,
// in the RTP media and on the web endpoint. Filled from command-line flags or a script file.
#pragma once

#include <map>
#include <set>
#include <string>

namespace mediaserver {

struct FaultSettings {
    bool refuseConnections = false;     // never listen on the control ports
    double acceptAfterSeconds = 0;      // listen on the control ports only after this delay
    double closeAfterSeconds = 0;       // close each control connection after this time (0: never)
    double silentAfterSeconds = 0;      // stop answering on each connection after this time (0: never)
    std::map<int, int> returnCodes;     // message code -> ReturnCode answered instead of 0
    bool wrongConfId = false;           // answers echo a ConfID other than the one asked for
    int trailerBytes = 0;               // every control answer carries a trailer of this size
    bool splitFrames = false;           // every control answer goes out in several TCP writes
    std::set<int> oversizedAnswers;     // message codes answered with a body over 1023 bytes
    double dropPercent = 0;             // RTP packets left out
    double duplicatePercent = 0;        // RTP packets sent twice
    double reorderPercent = 0;          // RTP packets held back behind the next one
    double garbagePercent = 0;          // RTP packets preceded by a datagram of random bytes
    int webDelayMs = 0;                 // every web answer waits this long
    unsigned seed = 1;                  // seed of the random choices of the media faults

    // Sets the fault `name` (a flag name without its leading "--") from `value`. False, with
    // the reason in `error`, for an unknown name or a value that does not fit.
    bool apply(const std::string& name, const std::string& value, std::string& error);

    // True when `name` names a fault, and whether it takes a value.
    static bool isFault(const std::string& name, bool& takesValue);

    // Reads a script: one fault a line, "name value" or "name", '#' starts a comment.
    bool applyScript(const std::string& path, std::string& error);
};

}  // namespace mediaserver
