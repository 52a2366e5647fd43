// A program started as a child process with this process's environment, waited for with a
// bound, and killed and reaped if it still runs when the object goes. Its standard output and
// standard error go to files; once it has ended (or is killed), a sanitizer report in its
// standard error fails the running test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class TempDir;

class ChildProcess {
public:
    // Starts `program` with `arguments` (argv[1..]), its standard error into `errorPath` (a
    // file of its own when none is given); throws std::runtime_error when it cannot.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& errorPath = "");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number) const;

    // The exit status once the process has ended, waiting at most `limit`; a death by signal
    // gives 128 + the signal number. nullopt while it still runs: after a wait of a second or
    // more that is a hang, and the stacks of its threads are printed for the failing test.
    std::optional<int> waitExit(std::chrono::milliseconds limit);

    // What the process has written on its standard error so far.
    std::string errorOutput() const;
    // What the process has written on its standard output so far.
    std::string standardOutput() const;

private:
    // Prints the stacks of the process's threads (gdb) on standard error.
    void printThreads() const;
    void checkErrorOutput();

    std::string program_;
    std::unique_ptr<TempDir> folder_;
    std::string errorPath_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace testsupport
