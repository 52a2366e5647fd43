// Starting, reading and stopping the media server simulator from tests.
#include "tests/support/MediaServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/Loopback.h"
#include "tests/support/SanitizerReport.h"
#include "tests/support/TempDir.h"

namespace testsupport {

namespace {

// The server's exit status when it cannot bind its address; the constructor retries only on this
// one.
constexpr int kCannotBind = 3;

// Turns each %XX into the byte of those two hex digits, so "a%20b" becomes "a b"; a '%' with fewer
// than two characters after it is kept as it is.
std::string unescape(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            out += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

}  // namespace

// CORVISTO_TOOLS_DIR, when set, overrides the tools folder given at build time.
std::string mediaServerProgram() {
    const char* tools = std::getenv("CORVISTO_TOOLS_DIR");
    return std::string(tools ? tools : CORVISTO_BUILT_TOOLS_DIR) + "/corvisto-mediaserver";
}

std::string ServerRequest::field(const std::string& key) const {
    const auto found = fields.find(key);
    return found == fields.end() ? "" : found->second;
}

// The kind must be equal, and each key of subset must be present with an equal value; an empty
// subset matches every request of that kind.
bool ServerRequest::matches(const std::string& wantedKind, const std::map<std::string, std::string>& subset) const {
    if (kind != wantedKind) return false;
    for (const auto& [key, value] : subset) {
        const auto found = fields.find(key);
        if (found == fields.end() || found->second != value) return false;
    }
    return true;
}

// The first word is the kind and a blank line gives nullopt; words without '=' are ignored, and a
// repeated key keeps its last value.
std::optional<ServerRequest> ServerRequest::parse(const std::string& line) {
    std::istringstream words(line);
    ServerRequest request;
    if (!(words >> request.kind)) return std::nullopt;
    std::string word;
    while (words >> word) {
        const auto equals = word.find('=');
        if (equals == std::string::npos) continue;
        request.fields[word.substr(0, equals)] = unescape(word.substr(equals + 1));
    }
    return request;
}

MediaServerProcess::MediaServerProcess(MediaServerConfig config)
    : config_(std::move(config)), folder_(std::make_unique<TempDir>()) {
    std::string failure;
    // Up to 40 tries, each on a fresh loopback address. The loop goes on only when the server
    // exited with kCannotBind and no fixed address was set; any other failure throws with the last
    // failure text.
    for (int attempt = 0; attempt < 40; ++attempt) {
        const std::string address = config_.address.empty() ? freshLoopbackAddress() : config_.address;
        if (launch(address, failure)) {
            address_ = address;
            return;
        }
        if (exitStatus_ != kCannotBind || !config_.address.empty()) break;
    }
    throw std::runtime_error("corvisto-mediaserver did not start: " + failure);
}

MediaServerProcess::~MediaServerProcess() { stop(); }

bool MediaServerProcess::launch(const std::string& address, std::string& failure) {
    std::vector<std::string> arguments = {mediaServerProgram(), "--address", address, "--request-log", requestLogPath(),
                                          "--web-port", std::to_string(config_.webPort)};
    if (!config_.liveMedia.empty()) arguments.insert(arguments.end(), {"--live-media", config_.liveMedia});
    if (!config_.vodFolder.empty()) arguments.insert(arguments.end(), {"--vod-dir", config_.vodFolder});
    arguments.insert(arguments.end(), config_.flags.begin(), config_.flags.end());

    std::vector<char*> argv;
    // argv points into the strings of arguments, so arguments must stay alive until execv, which
    // it does in the child.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int output[2];
    // With O_CLOEXEC neither end reaches the executed server except through the dup2 to stdout,
    // which clears the flag on the new descriptor.
    if (pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string errors = folder_->file("stderr.txt");
    // -1 marks the server as not yet reaped; running() and stop() read it.
    exitStatus_ = -1;
    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec; the server ends with the test.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(output[1], STDOUT_FILENO);
        const int errorFile = open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (errorFile >= 0) dup2(errorFile, STDERR_FILENO);
        execv(argv[0], argv.data());
        // _exit leaves the test process's atexit handlers and buffers to the parent; 127 marks a
        // failed exec.
        _exit(127);
    }
    // The parent closes the write end, so read returns 0 once the server exits instead of
    // blocking.
    close(output[1]);
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool ready = false;
    // Reads one byte at a time, with 100 ms polls so the 20-second deadline is checked between
    // bytes.
    while (!ready && std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{output[0], POLLIN, 0};
        if (poll(&waiting, 1, 100) <= 0) continue;
        char c;
        const ssize_t got = read(output[0], &c, 1);
        if (got <= 0) break;  // the server ended
        // Only a line that begins with the readiness text counts, and only once its newline has
        // arrived.
        if (c == '\n') ready = line.rfind("corvisto-mediaserver ready", 0) == 0;
        else line += c;
    }
    close(output[0]);
    if (ready) return true;
    // stop() reaps the child and sets exitStatus_, which the message below and the constructor's
    // retry test read.
    stop();
    failure = mediaServerProgram() + " gave no readiness line on " + address + " (exit status " +
              std::to_string(exitStatus_) + "): " + readFile(errors);
    return false;
}

std::string MediaServerProcess::webUrl() const {
    // The port is left out of the URL when it is 80.
    const std::string port = config_.webPort == 80 ? "" : ":" + std::to_string(config_.webPort);
    return "http://" + address_ + port + "/http/basic.action";
}

// Signal 0 only checks that the process still exists.
bool MediaServerProcess::running() const { return pid_ > 0 && exitStatus_ < 0 && kill(pid_, 0) == 0; }

std::string MediaServerProcess::requestLogPath() const { return folder_->file("requests.log"); }

std::string MediaServerProcess::errorOutput() const { return readFile(folder_->file("stderr.txt")); }

std::vector<ServerRequest> MediaServerProcess::requests() const {
    std::vector<ServerRequest> all;
    // Each call rereads the whole request log; lines that do not parse are skipped.
    std::istringstream lines(readFile(requestLogPath()));
    std::string line;
    while (std::getline(lines, line)) {
        if (auto request = ServerRequest::parse(line)) all.push_back(std::move(*request));
    }
    return all;
}

std::vector<ServerRequest> MediaServerProcess::requests(const std::string& kind, const Fields& subset) const {
    std::vector<ServerRequest> matching;
    for (auto& request : requests()) {
        if (request.matches(kind, subset)) matching.push_back(std::move(request));
    }
    return matching;
}

std::optional<ServerRequest> MediaServerProcess::waitForRequest(const std::string& kind, const Fields& subset,
                                                                std::chrono::milliseconds timeout,
                                                                std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto matching = requests(kind, subset);
        // count is 1-based: the count-th matching request in log order is returned. With a count
        // of 0 nothing matches, so the call waits out the timeout and returns nullopt.
        if (count > 0 && matching.size() >= count) return matching[count - 1];
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int MediaServerProcess::stop() {
    // After the first stop, pid_ is -1, so later calls, such as the destructor's, return the
    // stored status.
    if (pid_ <= 0) return exitStatus_;
    kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pid_t done = 0;
    // Gives the server up to 10 seconds after SIGTERM, polling every 10 ms, before sending
    // SIGKILL.
    while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        exitStatus_ = 128 + SIGKILL;
    } else {
        // The status is encoded the way a shell does it: the exit code, or 128 plus the signal, so
        // an exit by SIGTERM gives 143.
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pid_ = -1;
    // Runs after every reaping, including failed launches, on the server's stderr as collected so
    // far.
    failOnSanitizerReport(mediaServerProgram(), errorOutput());
    return exitStatus_;
}

}  // namespace testsupport
