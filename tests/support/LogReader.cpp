// Log reading for tests.
#include "tests/support/LogReader.h"

#include "player/shell/CLog.h"
#include "tests/support/TempDir.h"

namespace testsupport {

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
