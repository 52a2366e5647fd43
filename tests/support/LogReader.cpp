// Log reading for tests.
#include "tests/support/LogReader.h"

#include "player/shell/CLog.h"
#include "tests/support/TempDir.h"

namespace testsupport {

namespace {

// Each test process logs into a folder of its own: processes of one test program run side
// by side under ctest -j and would otherwise share one file, and a wait on a log line could
// be met by another process's entry.
struct ProcessLog {
    TempDir folder;
    ProcessLog() { CLog::CreateInstance(folder.path(), ""); }
};
const ProcessLog s_ProcessLog;

}  // namespace

std::string currentLogText() { return readFile(CLog::GetInstance()->GetCurrentPath()); }

bool logContains(const std::string& line) {
    return currentLogText().find("]  " + line + "\r\n") != std::string::npos;
}

LogMark logMark() {
    const std::string path = CLog::GetInstance()->GetCurrentPath();
    return {path, readFile(path).size()};
}

std::string logTextSince(const LogMark& mark) {
    const std::string marked = readFile(mark.path);
    std::string text = mark.offset < marked.size() ? marked.substr(mark.offset) : std::string();
    if (CLog::GetInstance()->GetCurrentPath() != mark.path) text += currentLogText();
    return text;
}

}  // namespace testsupport
