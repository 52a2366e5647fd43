// The test client of the control protocol.
#include "tests/tools/mediaserver/ControlClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace mediaservertest {

namespace {

// The XML declaration put in front of every request body.
const std::string kXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

}  // namespace

const tinyxml2::XMLElement* Answer::bodyElement(const std::string& path) const {
    // Without a parsed document or without a root element the result is nullptr.
    if (!document || !document->RootElement()) return nullptr;
    const tinyxml2::XMLElement* element = document->RootElement()->FirstChildElement("MsgBody");
    std::istringstream parts(path);
    std::string part;
    while (element && std::getline(parts, part, '/')) element = element->FirstChildElement(part.c_str());
    return element;
}

std::string Answer::bodyText(const std::string& path) const {
    const tinyxml2::XMLElement* element = bodyElement(path);
    // An element without text gives "" just like an absent one.
    return element && element->GetText() ? element->GetText() : "";
}

Answer parseAnswer(const std::string& text) {
    Answer answer;
    answer.text = text;
    // Collapsing whitespace makes indented answers read the same as compact ones; the document is
    // kept even when parsing fails.
    answer.document = std::make_shared<tinyxml2::XMLDocument>(true, tinyxml2::COLLAPSE_WHITESPACE);
    // On a parse error only the raw text is filled, and code and returnCode stay at -1 and hasBody
    // stays false.
    if (answer.document->Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) return answer;
    const tinyxml2::XMLElement* root = answer.document->RootElement();
    const tinyxml2::XMLElement* head = root ? root->FirstChildElement("MsgHead") : nullptr;
    if (!head) return answer;
    auto text_of = [&](const char* name) -> std::string {
        const tinyxml2::XMLElement* element = head->FirstChildElement(name);
        // "<missing>" tells an absent element from one with empty text, so codes stay -1 only when
        // their element is absent, while an empty or non-numeric code becomes 0 through atoi.
        return element && element->GetText() ? element->GetText() : (element ? "" : "<missing>");
    };
    if (text_of("MsgCode") != "<missing>") answer.code = std::atoi(text_of("MsgCode").c_str());
    if (text_of("ReturnCode") != "<missing>") answer.returnCode = std::atoi(text_of("ReturnCode").c_str());
    // sessionId holds "<missing>" when the head has no SessionId element.
    answer.sessionId = text_of("SessionId");
    answer.hasBody = root->FirstChildElement("MsgBody") != nullptr;
    return answer;
}

ControlClient::~ControlClient() { close(); }

bool ControlClient::connect(const std::string& address, int port) {
    close();
    // Non-blocking so the connect below can be bounded in time; CLOEXEC keeps the socket out of
    // child processes.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    // EINPROGRESS is the normal result of a non-blocking connect; any other error fails at once.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 && errno != EINPROGRESS) {
        close();
        return false;
    }
    pollfd waiting{fd_, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    // Writable within 5 s with SO_ERROR zero means the connection completed; a refused connection
    // shows up as a non-zero SO_ERROR.
    if (poll(&waiting, 1, 5000) != 1 || getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        close();
        return false;
    }
    // Back to blocking mode; readExact and closedByPeer still bound their waits with poll.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return true;
}

void ControlClient::close() {
    // Resetting fd_ to -1 lets close be called again and makes send and receive fail afterwards.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool ControlClient::send(const std::string& body, const std::string& trailer) {
    std::string frame(8, '\0');
    const uint32_t lengths[2] = {static_cast<uint32_t>(body.size()), static_cast<uint32_t>(trailer.size())};
    // The frame head is the body length and then the trailer length, each as a 32-bit
    // little-endian number; a 300-byte body starts with 2C 01 00 00.
    for (int i = 0; i < 8; ++i) frame[i] = static_cast<char>(lengths[i / 4] >> (8 * (i % 4)));
    frame += body + trailer;
    // MSG_NOSIGNAL turns a write to a closed peer into a failed send instead of SIGPIPE; a short
    // write also counts as a failure.
    return fd_ >= 0 && ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

bool ControlClient::readExact(void* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        // The time left is recomputed on each round, so a poll that times out or is interrupted
        // loops back and still ends at the shared deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd waiting{fd_, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(left.count())) != 1) continue;
        const ssize_t got = ::recv(fd_, out + done, size - done, 0);
        // recv returning 0 means the peer closed before all the bytes came.
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<Answer> ControlClient::receive(std::chrono::milliseconds timeout) {
    if (fd_ < 0) return std::nullopt;
    // One deadline covers the head, the body and the trailer together.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    unsigned char head[8];
    if (!readExact(head, 8, deadline)) return std::nullopt;
    const uint32_t bodyLength = head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24;
    const uint32_t trailerLength = head[4] | head[5] << 8 | head[6] << 16 | static_cast<uint32_t>(head[7]) << 24;
    // Lengths over 1 << 20 bytes (1 MiB) count as malformed, so a garbled head cannot make the
    // client allocate huge buffers.
    if (bodyLength > 1 << 20 || trailerLength > 1 << 20) return std::nullopt;
    std::string body(bodyLength, '\0');
    std::vector<char> trailer(trailerLength);
    // The trailer is read and dropped; only its length is kept in the answer.
    if (!readExact(body.data(), bodyLength, deadline) || !readExact(trailer.data(), trailerLength, deadline)) {
        return std::nullopt;
    }
    Answer answer = parseAnswer(body);
    answer.trailerLength = trailerLength;
    return answer;
}

bool ControlClient::closedByPeer(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char scratch[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{fd_, POLLIN, 0};
        // Polls in 50 ms slices; any data still arriving is read and thrown away until recv
        // reports end-of-file or an error.
        if (poll(&waiting, 1, 50) != 1) continue;
        const ssize_t got = ::recv(fd_, scratch, sizeof scratch, 0);
        if (got <= 0) return true;
    }
    return false;
}

std::string ControlClient::login(int code) {
    // The 34100 login wraps the credentials in LoginReq; every other code puts them straight under
    // MsgBody.
    if (code == 34100) {
        return kXml + "<ReqMsg><MsgHead><MsgCode type=\"int\">34100</MsgCode></MsgHead><MsgBody><LoginReq><UserName "
                      "type=\"string\">tolmera</UserName><Password type=\"string\">tolmera</Password></LoginReq></MsgBody></ReqMsg>";
    }
    return kXml + "<ReqMsg><MsgHead><MsgCode type=\"int\">" + std::to_string(code) +
           "</MsgCode></MsgHead><MsgBody><UserName type=\"string\">tolmera</UserName><Password "
           "type=\"string\">tolmera</Password></MsgBody></ReqMsg>";
}

std::string ControlClient::heartbeat(int code, const std::string& session) {
    // The body is empty, but the MsgBody element is still sent.
    return kXml + "<ReqMsg><MsgHead><MsgCode type=\"int\">" + std::to_string(code) +
           "</MsgCode><SessionId type=\"string\">" + session + "</SessionId></MsgHead><MsgBody></MsgBody></ReqMsg>";
}

std::string ControlClient::mediaParam(const std::string& session, const std::string& confId, int uniType) {
    // session and confId are inserted without escaping, so they must not contain XML markup.
    return kXml + "<ReqMsg><MsgHead><MsgCode tpye=\"int\">34102</MsgCode><SessionId type= \"string\">" + session +
           "</SessionId></MsgHead><MsgBody><GetMediaParamReq><ConfID type=\"string\">" + confId +
           "</ConfID><UniType type=\"int\">" + std::to_string(uniType) + "</UniType></GetMediaParamReq></MsgBody></ReqMsg>";
}

std::string ControlClient::udpPort(const std::string& session, const std::string& confId, int uniType,
                                   const std::string& videoAddress, const std::string& audioAddress) {
    // A single stream entry with id 1 carries both the video and the audio receive address.
    const std::string ports = "<RecvPortInfo><StrmId type=\"int\">1</StrmId><RcvAddress type=\"string\">" + videoAddress +
                              "</RcvAddress><AudRcvAddress type=\"string\">" + audioAddress + "</AudRcvAddress></RecvPortInfo>";
    return kXml + "<ReqMsg><MsgHead><MsgCode tpye=\"int\">34103</MsgCode><SessionId type= \"string\">" + session +
           "</SessionId></MsgHead><MsgBody><GetUDPPortReq><ConfID type=\"string\">" + confId +
           "</ConfID><UniType type=\"int\">" + std::to_string(uniType) + "</UniType><RecvPortInfoArray>" + ports +
           "</RecvPortInfoArray></GetUDPPortReq></MsgBody></ReqMsg>";
}

std::string ControlClient::startPlay(const std::string& session, const std::string& confId, int uniType, int action) {
    return kXml + "<ReqMsg><MsgHead><MsgCode tpye=\"int\">34104</MsgCode><SessionId type= \"string\">" + session +
           "</SessionId></MsgHead><MsgBody><StartPlayReq><ConfID type=\"string\">" + confId +
           "</ConfID><UniType type=\"int\">" + std::to_string(uniType) + "</UniType><Action type=\"int\">" +
           std::to_string(action) + "</Action></StartPlayReq></MsgBody></ReqMsg>";
}

std::string ControlClient::vodFile(const std::string& fileName) {
    return kXml + "<ReqMsg><MsgHead><MsgCode tpye=\"int\">35103</MsgCode></MsgHead><MsgBody><FileName>" + fileName +
           "</FileName></MsgBody></ReqMsg>";
}

std::string ControlClient::vodPort(const std::string& session, int audioPort, int videoPort) {
    // Only the audio port and stream 1 carry the given ports; streams 2 to 6 are always sent as 0.
    return kXml + "<ReqMsg><MsgHead><MsgCode tpye=\"int\">35104</MsgCode></MsgHead><MsgBody><SessionId>" + session +
           "</SessionId><ClientStreams><Audio>" + std::to_string(audioPort) + "</Audio><Stream id=\"1\">" +
           std::to_string(videoPort) +
           "</Stream><Stream id=\"2\">0</Stream><Stream id=\"3\">0</Stream><Stream id=\"4\">0</Stream><Stream "
           "id=\"5\">0</Stream><Stream id=\"6\">0</Stream></ClientStreams></MsgBody></ReqMsg>";
}

std::string ControlClient::vodStart(const std::string& confId, const std::string& session) {
    // Type is always 0 and Action always 1 in this request.
    return kXml + "<ReqMsg><MsgHead><MsgCode tpye=\"int\">35105</MsgCode></MsgHead><MsgBody><Index>" + confId +
           "</Index><Type>0</Type><SessionId>" + session + "</SessionId><Action>1</Action></MsgBody></ReqMsg>";
}

std::string ControlClient::vodOper(int operType, int seekTime) {
    // Neither the operation type nor the seek time is checked here; both go out as given.
    return kXml + "<ReqMsg><MsgHead><MsgCode tpye=\"int\">35106</MsgCode></MsgHead><MsgBody><OperType type=\"int\">" +
           std::to_string(operType) + "</OperType><SeekTime type=\"int\">" + std::to_string(seekTime) +
           "</SeekTime></MsgBody></ReqMsg>";
}

}  // namespace mediaservertest
