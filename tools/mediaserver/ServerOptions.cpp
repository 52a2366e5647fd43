// The command line of corvisto-mediaserver and its help text.
#include "tools/mediaserver/ServerOptions.h"

#include <arpa/inet.h>

#include <cstdlib>

namespace mediaserver {

namespace {

// Parses in base 10 and refuses empty text, trailing characters ("80x") and values above 65535.
// Zero is allowed only when zeroAllowed is set, which is used for the web port. strtol skips
// leading spaces and accepts a sign, so " 80" and "+80" both pass.
bool toPort(const std::string& text, bool zeroAllowed, int& out) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < (zeroAllowed ? 0 : 1) || value > 65535) return false;
    out = static_cast<int>(value);
    return true;
}

// Same checks as toPort, with bounds chosen by the caller. The cast to int comes after the range
// check, so the bounds must lie within int.
bool toInt(const std::string& text, long low, long high, int& out) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < low || value > high) return false;
    out = static_cast<int>(value);
    return true;
}

}  // namespace

// Lists the flags that parse() accepts as well as the fault flags, which parse() hands to
// FaultSettings.
std::string ServerOptions::helpText() {
    return R"(Usage: corvisto-mediaserver [FLAGS]
The media server simulator: the server's side of the control protocol (TCP), the web
endpoint (HTTP) and the RTP media (UDP), with faults on command.

Where it listens
  --address A            IPv4 address of every port (default 127.0.0.1; loopback only)
  --live-port N          control port of live sessions (default 30002)
  --vod-port N           control port of on-demand sessions (default 30003)
  --web-port N           port of the web endpoint POST /http/basic.action (default 80;
                         0: no web endpoint). Port 80 needs root (or `unshare -rn`).
What it serves
  --live-media FILE      MP4 (H.264, AAC) looped for every live session; without it live
                         sessions negotiate and start but send no media
  --vod-dir DIR          folder of the on-demand files: a requested FileName is taken
                         below DIR (leading '/' ignored, ".." refused)
  --conf-id ID           a conference id the server knows (repeatable; default: any id)
  --merge-mode N         merge mode of the composite picture (default 1; 30007 changes it)
  --first-session-id N   session id of the first login (default 1001, then counting up)
  --max-connections N    control connections served at once (default 32)
Media
  Each session sends from two UDP ports of its own (named in the port answers) to the ports
  the player announced at the control connection's address, or to where its hello datagram
  (FE FE FE FE, session id) came from. H.264 goes as RTP payload type 96 (RFC 6184), AAC as
  payload type 97 with one access unit behind a 4-byte AU header section (RFC 3640); video
  timestamps are the file position x 90000. AudSmpRate and AudioParam/Sample announce twice
  the AAC sample rate. Live sessions loop the file; on-demand sessions play it once.
Logs
  --request-log FILE     one line per received message, datagram, web request and media
                         state change ("-": standard error)
  --log-sends            also a line "sent" for every video picture sent: its session, file
                         position and the monotonic clock (seconds) when its first packet went
  On standard output a single line "corvisto-mediaserver ready address=A live=N vod=N
  web=N" says that every port listens. SIGTERM or SIGINT end the server cleanly.
Faults (each also usable as a line "NAME [VALUE]" of a script)
  --fault-script FILE    reads faults from FILE, one a line, '#' starts a comment
  --refuse-connections   never listen on the control ports (connections are refused)
  --accept-after S       refuse control connections for the first S seconds; the request
                         log has a line "listening" once the ports listen
  --close-after S        close each control connection S seconds after it was accepted
  --silent-after S       S seconds after a connection was accepted, answer nothing more on
                         it (heartbeats included); it stays open and media keep flowing
  --return-code CODE[=RC]  answer message CODE with ReturnCode RC (default 1); works for
                         control codes (34100...35106) and web codes (30005...30007);
                         repeatable
  --wrong-conf-id        answers echo a ConfID that differs from the one asked for
  --trailer N            every control answer carries a trailer of N bytes
  --split-frames         every control answer goes out in several TCP writes
  --oversized-answer CODE  the answer to CODE has a body over 1023 bytes (repeatable)
  --rtp-drop P           leave out P percent of the RTP packets
  --rtp-duplicate P      send P percent of the RTP packets twice
  --rtp-reorder P        hold P percent of the RTP packets back behind the next one
  --rtp-garbage P        precede P percent of the RTP packets with a datagram of random bytes
  --seed N               seed of the random choices of the RTP faults (default 1)
  --web-delay MS         every web answer waits MS milliseconds
  --help                 this text

Return codes answered: 0 success, 1 fault on command (default of --return-code), 2 unknown
session, 3 unknown ConfID, 4 unknown file, 5 malformed request, 6 unknown message code.
Exit status: 0 after SIGTERM, 2 bad command line, 3 a port could not be bound, 4 other failure.
)";
}

// Walks argv from index 1 and takes both "--name value" and "--name=value". "--help", "-h" and
// "--log-sends" are matched whole, before any splitting. Flags may repeat: for a single-valued
// flag the last value wins, and conf-id collects every value.
bool ServerOptions::parse(int argc, char** argv, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            showHelp = true;
            continue;
        }
        if (flag == "--log-sends") {
            logSends = true;
            continue;
        }
        // Any argument not starting with "--" is refused, including a single-dash flag other than
        // -h.
        if (flag.rfind("--", 0) != 0) {
            error = "unexpected argument: " + flag;
            return false;
        }
        // Splits at the first '=': "--live-port=30010" gives the name live-port and the value
        // 30010.
        std::string name = flag.substr(2), value;
        if (const auto equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
        }
        // For a fault name, FaultSettings decides whether it takes a value; every other flag takes
        // one.
        bool faultTakesValue = false;
        const bool isFault = FaultSettings::isFault(name, faultTakesValue);
        const bool takesValue = isFault ? faultTakesValue : true;
        if (!takesValue && !value.empty()) {
            error = "--" + name + " takes no value";
            return false;
        }
        // An empty value, whether none was given or it came from "--name=", takes the next
        // argument. That argument is taken even if it starts with "--".
        if (takesValue && value.empty()) {
            if (i + 1 >= argc) {
                error = "missing value for --" + name;
                return false;
            }
            value = argv[++i];
        }
        // Fault flags go to FaultSettings::apply with their value, which may be empty for faults
        // that take none.
        if (isFault) {
            if (!faults.apply(name, value, error)) return false;
            continue;
        }
        bool ok = true;
        if (name == "address") {
            in_addr parsed{};
            ok = inet_pton(AF_INET, value.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
            address = value;
            if (!ok) {
                error = "--address must be an IPv4 loopback address (127.x.y.z): " + value;
                return false;
            }
        } else if (name == "live-port") ok = toPort(value, false, livePort);
        else if (name == "vod-port") ok = toPort(value, false, vodPort);
        else if (name == "web-port") ok = toPort(value, true, webPort);
        else if (name == "live-media") liveMedia = value;
        else if (name == "vod-dir") vodFolder = value;
        else if (name == "conf-id") confIds.push_back(value);
        else if (name == "merge-mode") ok = toInt(value, -2147483647, 2147483647, mergeMode);
        else if (name == "first-session-id") ok = toInt(value, 1, 2000000000, firstSessionId);
        else if (name == "max-connections") ok = toInt(value, 1, 1024, maxConnections);
        else if (name == "request-log") requestLog = value;
        else if (name == "fault-script") {
            // The script is applied where its flag appears in argv, between the fault flags before
            // and after it. Its own error text is passed on unchanged.
            if (!faults.applyScript(value, error)) return false;
        } else {
            error = "unknown flag: --" + name + " (see --help)";
            return false;
        }
        // Failures of toPort and toInt are reported with the flag and its raw value. --address has
        // already given its own message.
        if (!ok) {
            error = "bad value for --" + name + ": '" + value + "'";
            return false;
        }
    }
    // Reaching the end means every argument was consumed; no flag is required.
    return true;
}

}  // namespace mediaserver
