// Runs the media server simulator (corvisto-mediaserver, see mediaServerProgram()) as a
// real process for one test: on a fresh loopback address of its own, with the
// given media and flags; reads its request log; stops it with SIGTERM.
// (A fresh address is one of freshLoopbackAddress(), 127.A.B.C; a busy one is skipped.)
// Linking test_support makes the build produce the simulator too.
//
//   testsupport::MediaServerConfig config;
//   config.liveMedia = testsupport::makeClip(spec);       // looped for live sessions
//   config.flags = {"--return-code", "34102=7"};           // any flag of --help
//   testsupport::MediaServerProcess server(config);        // waits for its readiness line
//   ... connect the player to server.address() ...
//   auto login = server.waitForRequest("control", {{"code", "34100"}});
//   ASSERT_TRUE(login);
//   EXPECT_EQ(server.stop(), 0);                           // clean exit after SIGTERM
//
// The request log has one line per event, "KIND key=value ...":
//   connect   port from
//   control   port code session [fields of the message] rc answered [trailer] body
//   close     port session reason (peer, fault, stop, bad-frame)
//   hello     session channel(audio|video) from accepted(1|0)
//   datagram  session channel from bytes          (any other datagram on a data port)
//   media     session state(playing|paused|seek|stopped|ended|error) [position "2.000" s] [reason]
//   web       code conf [strmid tilttype speed camaddr | layout] rc body
//   refused   port from reason; control-error port reason ...; stopped signal
// Message fields: 34100/35101 user password; 34102 conf unitype; 34103 conf unitype strmid
// video audio (the player's "host:port" texts); 34104 conf unitype action; 35103 file;
// 35104 audio video streams (all Stream values, comma-separated); 35105 index type action;
// 35106 oper seek. `session` is the SessionId the message carried ("" when none).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class TempDir;

struct MediaServerConfig {
    std::string liveMedia;           // --live-media: MP4 looped for live sessions ("" none)
    std::string vodFolder;           // --vod-dir: on-demand file names are taken below it
    std::vector<std::string> flags;  // further command-line flags
    std::string address;             // "": a fresh loopback address not used by another server
    int webPort = 80;                // --web-port (0: no web endpoint)
};

// One line of the request log, its values unescaped.
struct ServerRequest {
    std::string kind;
    std::map<std::string, std::string> fields;

    // The value of `key`, "" when the line has none.
    std::string field(const std::string& key) const;
    // Same kind, and every pair of `subset` present with that value.
    bool matches(const std::string& wantedKind, const std::map<std::string, std::string>& subset) const;
    // Parses "KIND key=value ..."; nullopt for an empty line.
    static std::optional<ServerRequest> parse(const std::string& line);
};

class MediaServerProcess {
public:
    using Fields = std::map<std::string, std::string>;

    // Starts the server and waits (up to 20 s) for its readiness line; throws
    // std::runtime_error, with the server's error output, when it does not get ready.
    explicit MediaServerProcess(MediaServerConfig config = {});
    ~MediaServerProcess();
    MediaServerProcess(const MediaServerProcess&) = delete;
    MediaServerProcess& operator=(const MediaServerProcess&) = delete;

    const std::string& address() const { return address_; }
    // "http://ADDRESS/http/basic.action" (with ":port" when the web port is not 80).
    std::string webUrl() const;
    pid_t pid() const { return pid_; }
    bool running() const;

    // Every line logged so far.
    std::vector<ServerRequest> requests() const;
    // Lines of `kind` matching `subset`.
    std::vector<ServerRequest> requests(const std::string& kind, const Fields& subset = {}) const;
    // Waits until at least `count` lines of `kind` match `subset`; returns the count-th.
    std::optional<ServerRequest> waitForRequest(const std::string& kind, const Fields& subset = {},
                                                std::chrono::milliseconds timeout = std::chrono::seconds(15),
                                                std::size_t count = 1) const;
    std::string requestLogPath() const;
    // What the server wrote on standard error.
    std::string errorOutput() const;

    // SIGTERM, then waits up to 10 s (SIGKILL after that). Returns the exit status: 0 for a
    // clean stop, 128 + signal when it had to be killed or died of a signal. Idempotent.
    int stop();

private:
    bool launch(const std::string& address, std::string& failure);

    MediaServerConfig config_;
    std::unique_ptr<TempDir> folder_;
    std::string address_;
    pid_t pid_ = -1;
    int exitStatus_ = -1;
};

// Where corvisto-mediaserver is: $CORVISTO_TOOLS_DIR/corvisto-mediaserver, or in the build's
// tools-bin folder when the variable is not set.
std::string mediaServerProgram();

}  // namespace testsupport
