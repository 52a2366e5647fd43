// The parsed command: what to play, as the command string names it and as one instance hands
// it to another.
#pragma once

struct PlayRequest {
    int PlayType;        // 1, 2 live; 3 on demand; 4 local course
    char Addr[16];       // the media server's IPv4 address, NUL-terminated
    char ConfID[64];     // the conference identifier, NUL-terminated
    char FileName[512];  // type 3: the server's file name; type 4: the local path
    int UniType;         // live stream mode: 1 resource, 2 movie, 4 composite
};
