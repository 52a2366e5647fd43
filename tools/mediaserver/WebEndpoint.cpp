// The web endpoint over cpp-httplib.
#include "tools/mediaserver/WebEndpoint.h"

#include <httplib.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstdlib>

#include "tools/mediaserver/ControlAnswer.h"
#include "tools/mediaserver/RequestLog.h"

namespace mediaserver {

namespace {

// Returns "" when the parent is null, the child is missing or it has no text, so lookups can be
// chained without null checks.
std::string childText(const tinyxml2::XMLElement* parent, const char* name) {
    const tinyxml2::XMLElement* element = parent ? parent->FirstChildElement(name) : nullptr;
    return element && element->GetText() ? element->GetText() : "";
}

}  // namespace

// Bodies are capped at 64 KiB and reads time out after 5 s. mergeMode_ starts from the options and
// only a successful 30007 changes it.
WebEndpoint::WebEndpoint(const ServerOptions& options, RequestLog& log)
    : options_(options), log_(log), server_(std::make_unique<httplib::Server>()), mergeMode_(options.mergeMode) {
    server_->set_payload_max_length(64 * 1024);
    server_->set_read_timeout(5, 0);
    server_->Post("/http/basic.action", [this](const httplib::Request& request, httplib::Response& response) {
        response.set_content(answer(request.body), "text/xml");
    });
}

WebEndpoint::~WebEndpoint() { stop(); }

// Binding apart from start() lets main report a taken port before any thread runs.
bool WebEndpoint::bind(std::string& error) {
    if (server_->bind_to_port(options_.address, options_.webPort)) return true;
    error = "bind " + options_.address + ":" + std::to_string(options_.webPort) + " (web endpoint) failed";
    return false;
}

void WebEndpoint::start() {
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        // Also set when listening ends on its own, so stop() does not wait forever for
        // is_running().
        listenEnded_ = true;
    });
}

// The flag and notify come before the join, so an answer held back by webDelayMs returns at once
// instead of delaying shutdown. A second call, as from the destructor, finds the thread not
// joinable and returns.
void WebEndpoint::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    if (!thread_.joinable()) return;
    // httplib's stop() does nothing before its loop runs, and must be called once only.
    while (!listenEnded_) {
        if (server_->is_running()) {
            server_->stop();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    thread_.join();
}

// Example: MsgCode 30005 with ConfID "7" gives 0 when confIds holds "7", and 3 when it holds only
// "8". A missing MsgHead gives 5. A present head with a code other than 30005, 30006 or 30007
// gives 6. The fault table overrides whatever was computed.
std::string WebEndpoint::answer(const std::string& body) {
    enum { kOk = 0, kBadConference = 3, kMalformed = 5, kUnknownCode = 6 };
    tinyxml2::XMLDocument document(true, tinyxml2::COLLAPSE_WHITESPACE);
    const tinyxml2::XMLElement* root =
        document.Parse(body.data(), body.size()) == tinyxml2::XML_SUCCESS ? document.RootElement() : nullptr;
    const tinyxml2::XMLElement* head = root ? root->FirstChildElement("MsgHead") : nullptr;
    const tinyxml2::XMLElement* msgBody = root ? root->FirstChildElement("MsgBody") : nullptr;
    const int code = std::atoi(childText(head, "MsgCode").c_str());
    RequestLog::Fields fields = {{"code", std::to_string(code)}};
    int returnCode = head ? kOk : kMalformed;
    // Every code other than 30005 and 30006, 30007 included, is read from DirectCtrlReq.
    const char* request = code == 30005 ? "TiltCtrlReq" : code == 30006 ? "GetMtInfoReq" : "DirectCtrlReq";
    const tinyxml2::XMLElement* inner = msgBody ? msgBody->FirstChildElement(request) : nullptr;
    const std::string confId = childText(inner, "ConfID");
    fields.emplace_back("conf", confId);
    if (code == 30005) {
        for (const char* name : {"StrmId", "TiltType", "Speed", "CamAddr"}) {
            std::string key = name;
            // Log keys are lowercased, for example "StrmId" becomes "strmid".
            std::transform(key.begin(), key.end(), key.begin(), ::tolower);
            fields.emplace_back(key, childText(inner, name));
        }
    } else if (code == 30007) {
        fields.emplace_back("layout", childText(inner, "Layout"));
    } else if (code != 30006 && returnCode == kOk) {
        returnCode = kUnknownCode;
    }
    const auto& known = options_.confIds;
    // An empty confIds list accepts every conference id.
    if (returnCode == kOk && !known.empty() && std::find(known.begin(), known.end(), confId) == known.end()) {
        returnCode = kBadConference;
    }
    const auto forced = options_.faults.returnCodes.find(code);
    if (forced != options_.faults.returnCodes.end()) returnCode = forced->second;

    ControlAnswer reply(code, returnCode, "0");
    // With the wrongConfId fault the echoed id gets "-other" appended; it appears only in the
    // 30006 body.
    std::string echoed = options_.faults.wrongConfId ? confId + "-other" : confId;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // A forced non-zero return code leaves the merge mode unchanged.
        if (code == 30007 && returnCode == kOk) mergeMode_ = std::atoi(childText(inner, "Layout").c_str());
        if (code == 30006) {
            reply.body("<GetMtInfoResp><ConfID>" + ControlAnswer::escape(echoed) + "</ConfID><Layout>" +
                       std::to_string(mergeMode_) + "</Layout></GetMtInfoResp>");
        }
        fields.emplace_back("rc", std::to_string(returnCode));
        fields.emplace_back("body", body);
        log_.write("web", fields);
        if (options_.faults.webDelayMs > 0) {
            // wait_for releases the mutex while waiting, so other requests proceed. The wait ends
            // early once stop() sets stopping_.
            stopped_.wait_for(lock, std::chrono::milliseconds(options_.faults.webDelayMs), [this] { return stopping_; });
        }
    }
    return reply.text();
}

}  // namespace mediaserver
