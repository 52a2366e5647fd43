// One answer of the control protocol: a RespMsg whose MsgHead carries MsgCode, ReturnCode
// and SessionId, and (except for heartbeats) a MsgBody with the answer's elements.
#pragma once

#include <string>

namespace mediaserver {

class ControlAnswer {
public:
    static constexpr std::size_t kMaxBody = 1023;  // the player's receive buffer holds 1024 bytes with the NUL

    ControlAnswer(int code, int returnCode, std::string sessionId);

    // Sets the MsgBody's inner XML; without a call the answer has no MsgBody.
    ControlAnswer& body(std::string innerXml);
    // Pads the MsgBody with a comment until the text has at least `size` bytes.
    ControlAnswer& padTo(std::size_t size);

    int returnCode() const { return returnCode_; }
    std::string text() const;

    // `value` with &, <, > and " written as entities.
    static std::string escape(const std::string& value);

private:
    int code_;
    int returnCode_;
    std::string sessionId_;
    bool hasBody_ = false;
    std::string body_;
    std::size_t padTo_ = 0;
};

}  // namespace mediaserver
