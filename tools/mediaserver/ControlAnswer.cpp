// Building control answers.
#include "tools/mediaserver/ControlAnswer.h"

namespace mediaserver {

ControlAnswer::ControlAnswer(int code, int returnCode, std::string sessionId)
    : code_(code), returnCode_(returnCode), sessionId_(std::move(sessionId)) {}

// Setting hasBody_ means body("") still emits an empty MsgBody, unlike an answer with no body
// call.
ControlAnswer& ControlAnswer::body(std::string innerXml) {
    hasBody_ = true;
    body_ = std::move(innerXml);
    return *this;
}

// Padding also forces a MsgBody, even without body().
ControlAnswer& ControlAnswer::padTo(std::size_t size) {
    hasBody_ = true;
    padTo_ = size;
    return *this;
}

std::string ControlAnswer::escape(const std::string& value) {
    std::string out;
    for (const char c : value) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// `rest` is the text length without padding. The comment adds "<!--" and "-->" (7 bytes) plus x's,
// so the text reaches exactly padTo_ when the gap is at least 7. For example, padTo_ 2023 and rest
// 200 give a gap of 1823, so 1816 x's are added. A gap of 1..6 gives no x's but still adds 7
// bytes.
std::string ControlAnswer::text() const {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><RespMsg><MsgHead><MsgCode>" + std::to_string(code_) +
                      "</MsgCode><ReturnCode>" + std::to_string(returnCode_) + "</ReturnCode><SessionId>" +
                      escape(sessionId_) + "</SessionId></MsgHead>";
    if (hasBody_) {
        std::string inner = body_;
        const std::size_t rest = out.size() + inner.size() + std::string("<MsgBody></MsgBody></RespMsg>").size();
        if (padTo_ > rest) inner += "<!--" + std::string(padTo_ - rest > 7 ? padTo_ - rest - 7 : 0, 'x') + "-->";
        out += "<MsgBody>" + inner + "</MsgBody>";
    }
    return out + "</RespMsg>";
}

}  // namespace mediaserver
