// corvisto-mediaserver: the media server simulator. Reads its flags, binds every port,
// says "ready" on standard output, serves until SIGTERM or SIGINT, then stops cleanly.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "tools/mediaserver/ControlServer.h"
#include "tools/mediaserver/MediaSource.h"
#include "tools/mediaserver/RequestLog.h"
#include "tools/mediaserver/ServerOptions.h"
#include "tools/mediaserver/WebEndpoint.h"

namespace {

// Exit statuses returned by main.
enum ExitStatus { kStopped = 0, kBadCommandLine = 2, kCannotBind = 3, kFailure = 4 };

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "corvisto-mediaserver: %s\n", message.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mediaserver;
    ServerOptions options;
    std::string error;
    if (!options.parse(argc, argv, error)) return fail(kBadCommandLine, error);
    if (options.showHelp) {
        std::fputs(ServerOptions::helpText().c_str(), stdout);
        return kStopped;
    }
    // An empty --vod-dir skips this check.
    if (!options.vodFolder.empty() && !std::filesystem::is_directory(options.vodFolder)) {
        return fail(kBadCommandLine, "--vod-dir is not a folder: " + options.vodFolder);
    }
    av_log_set_level(AV_LOG_ERROR);

    int liveAudioRate = 0;
    // The live media is opened only to learn its audio rate and is closed when the block ends. The
    // rate stays 0 without --live-media.
    if (!options.liveMedia.empty()) {
        MediaSource live;
        if (!live.open(options.liveMedia, error)) return fail(kFailure, "--live-media: " + error);
        liveAudioRate = live.audioRate();
    }
    RequestLog log(options.requestLog);
    if (!log.opened()) return fail(kFailure, "cannot open the request log " + options.requestLog);

    // The signals are taken by sigwait below; every thread started from here on blocks them.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    // The mask is set before any thread starts so every thread inherits it, and only sigwait
    // receives the signals. Ignoring SIGPIPE makes writes to closed peers fail with errors.
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    signal(SIGPIPE, SIG_IGN);

    ControlServer control(options, log, liveAudioRate);
    // Both endpoints bind before either starts, so a taken port exits before any thread runs. A
    // webPort of 0 disables the web endpoint.
    if (!control.bind(error)) return fail(kCannotBind, error);
    WebEndpoint web(options, log);
    if (options.webPort != 0 && !web.bind(error)) return fail(kCannotBind, error);
    control.start();
    if (options.webPort != 0) web.start();

    // The ready line appears only after every bind succeeded. The flush makes it visible at once
    // to a parent reading through a pipe.
    std::printf("corvisto-mediaserver ready address=%s live=%d vod=%d web=%d\n", options.address.c_str(),
                options.livePort, options.vodPort, options.webPort);
    std::fflush(stdout);

    int signalNumber = 0;
    // The web endpoint stops before the control server, and the final log line is written after
    // both have stopped.
    sigwait(&ending, &signalNumber);
    web.stop();
    control.stop();
    log.write("stopped", {{"signal", std::to_string(signalNumber)}});
    return kStopped;
}
