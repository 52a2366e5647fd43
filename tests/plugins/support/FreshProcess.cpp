// fork, run, _exit with the test's failure state, wait. The child ends with _exit, which skips
// the leak check at exit: under AddressSanitizer it checks for leaks itself first, so what the
// body leaked fails the test as it would in a process of its own.
#include "tests/plugins/support/FreshProcess.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace plugintest {

bool runInFreshProcess(const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        body();
        bool bLeaked = false;
#if defined(__SANITIZE_ADDRESS__)
        bLeaked = __lsan_do_recoverable_leak_check() != 0;
#endif
        std::fflush(nullptr);
        _exit(::testing::Test::HasFailure() || bLeaked ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace plugintest
