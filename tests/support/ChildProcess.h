// A program started as a child process with this process's environment, waited for with a
// bound, and killed and reaped if it still runs when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    // Starts `program` with `arguments` (argv[1..]), its standard error into `errorPath` when
    // one is given; throws std::runtime_error when it cannot.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& errorPath = "");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number) const;

    // The exit status once the process has ended, waiting at most `limit`; a death by signal
    // gives 128 + the signal number. nullopt while it still runs.
    std::optional<int> waitExit(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace testsupport
