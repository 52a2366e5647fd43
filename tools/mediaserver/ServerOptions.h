// The simulator's command line: where it listens, what it serves, where it logs, and the
// faults it injects. `parse` reads argv; `helpText` documents every flag.
#pragma once

#include <string>
#include <vector>

#include "tools/mediaserver/FaultSettings.h"

namespace mediaserver {

struct ServerOptions {
    std::string address = "127.0.0.1";  // IPv4 address of every port
    int livePort = 30002;
    int vodPort = 30003;
    int webPort = 80;                    // 0: no web endpoint
    std::string liveMedia;               // MP4 looped for every live session
    std::string vodFolder;               // on-demand file names are resolved below it
    std::vector<std::string> confIds;    // accepted conference ids; empty: any
    int mergeMode = 1;                   // merge mode of the composite picture (30006, 30007)
    int firstSessionId = 1001;
    std::string requestLog;              // file of the request log; "-": standard error; "": none
    bool logSends = false;               // a request-log line for every video picture sent
    int maxConnections = 32;
    bool showHelp = false;
    FaultSettings faults;

    // Reads the command line; false with the reason in `error`.
    bool parse(int argc, char** argv, std::string& error);
    static std::string helpText();
};

}  // namespace mediaserver
