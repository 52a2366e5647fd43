// Writing the request log.
#include "tools/mediaserver/RequestLog.h"

namespace mediaserver {

// An empty path opens nothing, so write() does nothing. If fopen fails, file_ stays null and
// opened() reports false.
RequestLog::RequestLog(const std::string& path) : path_(path) {
    if (path.empty()) return;
    file_ = path == "-" ? stderr : std::fopen(path.c_str(), "a");
}

// Standard error is not closed; the log only borrows it.
RequestLog::~RequestLog() {
    if (file_ && file_ != stderr) std::fclose(file_);
}

// Example: "a b=%" becomes "a%20b%3D%25". Bytes of 0x80 and above are not in the list, so they
// pass unchanged.
std::string RequestLog::escape(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const unsigned char c : value) {
        if (c <= 0x20 || c == '%' || c == '=' || c == 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The line is built before locking, so the lock covers only the write. A single fputs per line
// keeps lines from different threads whole.
void RequestLog::write(const std::string& kind, const Fields& fields) {
    if (!file_) return;
    std::string line = kind;
    for (const auto& [key, value] : fields) line += " " + key + "=" + escape(value);
    line += "\n";
    std::lock_guard<std::mutex> lock(mutex_);
    std::fputs(line.c_str(), file_);
    std::fflush(file_);
}

}  // namespace mediaserver
