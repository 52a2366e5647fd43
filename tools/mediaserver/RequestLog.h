// The request log: one line per received control message, datagram kind, web request and
// media state change, "KIND key=value key=value ...", flushed at once so tests can follow it.
// Values are percent-escaped: bytes up to 0x20, '%', '=' and 0x7F become %XX.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace mediaserver {

class RequestLog {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    // `path`: a file to append to, "-" for standard error, "" for no log.
    explicit RequestLog(const std::string& path);
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    bool opened() const { return file_ != nullptr || path_.empty(); }
    void write(const std::string& kind, const Fields& fields);

    static std::string escape(const std::string& value);

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    std::mutex mutex_;
};

}  // namespace mediaserver
