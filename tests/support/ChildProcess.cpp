// Child processes through posix_spawn, reaped by polling waitpid.
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "tests/support/SanitizerReport.h"
#include "tests/support/TempDir.h"

// Declared so that posix_spawn hands the child this process's environment unchanged.
extern char** environ;

namespace testsupport {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& errorPath)
    : program_(program), folder_(std::make_unique<TempDir>()), errorPath_(errorPath) {
    // With no error path given, standard error goes to a "stderr" file in the object's own
    // temporary folder, next to "stdout".
    if (errorPath_.empty()) errorPath_ = folder_->file("stderr");
    // argv[0] is the program itself, followed by the arguments. `storage` owns the strings, so the
    // char pointers in argv stay valid until posix_spawn has copied them.
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 are opened in the child only, created or truncated with mode 0644, so
    // each run starts with empty output files.
    posix_spawn_file_actions_addopen(&actions, 1, folder_->file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errorPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn returns its error number instead of setting errno, which is why strerror takes
    // `error`. The file actions are destroyed before any throw.
    const int error = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("posix_spawn " + program + ": " + std::strerror(error));
}

ChildProcess::~ChildProcess() {
    // A status means waitExit already reaped the child and checked its standard error. Its pid may
    // no longer be the child's, so it is not killed again.
    if (status_) return;
    kill(pid_, SIGKILL);
    // Reaping after SIGKILL leaves no zombie, and the child has written all of its standard error
    // before it is checked.
    waitpid(pid_, nullptr, 0);
    checkErrorOutput();
}

std::string ChildProcess::errorOutput() const { return readFile(errorPath_); }

std::string ChildProcess::standardOutput() const { return readFile(folder_->file("stdout")); }

void ChildProcess::checkErrorOutput() { failOnSanitizerReport(program_, errorOutput()); }

void ChildProcess::printThreads() const {
    const std::string stacks = folder_->file("threads");
    // gdb attaches to the pid and writes up to 30 frames of every thread into the "threads" file.
    // `timeout 60` bounds a gdb that hangs itself.
    const std::string command = "timeout 60 gdb -p " + std::to_string(pid_) +
                                " -batch -ex 'thread apply all bt 30' >'" + stacks + "' 2>&1";
    std::cerr << program_ << " (pid " << pid_ << ") did not end in time; its threads ("
              << (std::system(command.c_str()) == 0 ? "gdb" : "gdb failed") << "):\n"
              << readFile(stacks) << std::endl;
}

void ChildProcess::signal(int number) const {
    // Once the status is known the child has been reaped, so no signal is sent to a pid that may
    // have been reused.
    if (!status_) kill(pid_, number);
}

std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_) {
        int status = 0;
        // WNOHANG returns 0 while the child still runs, so the loop polls every 10 ms until the
        // deadline.
        const pid_t ended = waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) {
            // For example, exit(3) gives 3 and a kill by SIGKILL (9) gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            checkErrorOutput();
        } else if (std::chrono::steady_clock::now() >= deadline) {
            // Short waits are probes that the process is still running, so only a wait of a second
            // or more prints the thread stacks.
            if (limit >= std::chrono::seconds(1)) printThreads();
            break;
        }
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

}  // namespace testsupport
