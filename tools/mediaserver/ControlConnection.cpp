// Serving one control connection.
#include "tools/mediaserver/ControlConnection.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "tools/mediaserver/MediaSender.h"
#include "tools/mediaserver/MediaSource.h"

namespace mediaserver {

namespace {

// Values written to the answer's ReturnCode; handlers keep the first failing check's code.
enum ReturnCode { kOk = 0, kBadSession = 2, kBadConference = 3, kUnknownFile = 4, kMalformed = 5, kUnknownCode = 6 };

// Null-tolerant, so lookups can be chained through missing elements and end in nullptr instead of
// crashing; textOf then yields "".
const tinyxml2::XMLElement* child(const tinyxml2::XMLElement* parent, const char* name) {
    return parent ? parent->FirstChildElement(name) : nullptr;
}

std::string textOf(const tinyxml2::XMLElement* element) {
    return element && element->GetText() ? element->GetText() : "";
}

std::string childText(const tinyxml2::XMLElement* parent, const char* name) { return textOf(child(parent, name)); }

// The port of "host:port" (or of a bare number); -1 when it is not a port, 0 for "".
int portOf(const std::string& address) {
    if (address.empty()) return 0;
    const std::string digits = address.substr(address.rfind(':') == std::string::npos ? 0 : address.rfind(':') + 1);
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return -1;
    const int port = std::atoi(digits.c_str());
    return port <= 65535 ? port : -1;
}

// A file name of the request below `folder`; "" when it would leave the folder or is no file.
std::string resolveBelow(const std::string& folder, const std::string& name) {
    // relative_path drops any root, so "/a/b" is looked up as folder/a/b. Any ".." component is
    // rejected. The error_code overload makes a missing path return "" instead of throwing.
    if (folder.empty() || name.empty()) return "";
    const std::filesystem::path relative = std::filesystem::path(name).relative_path();
    for (const auto& part : relative) {
        if (part == "..") return "";
    }
    const std::filesystem::path full = std::filesystem::path(folder) / relative;
    std::error_code ignored;
    return std::filesystem::is_regular_file(full, ignored) ? full.string() : "";
}

}  // namespace

// port_ is the configured live or on-demand port, chosen by which listener accepted. peerHost_ is
// the bare IP used as the media destination in startMedia. TCP_NODELAY sends small answers without
// delay.
ControlConnection::ControlConnection(Shared shared, Socket socket, bool live, const sockaddr_in& peer)
    : shared_(shared),
      socket_(std::move(socket)),
      live_(live),
      port_(live ? shared.options.livePort : shared.options.vodPort),
      peer_(describe(peer)),
      accepted_(std::chrono::steady_clock::now()) {
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
    peerHost_ = host;
    const int one = 1;
    setsockopt(socket_.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

ControlConnection::~ControlConnection() = default;

// A value of zero or less disables the deadline; time is measured from accept.
bool ControlConnection::pastDeadline(double seconds) const {
    return seconds > 0 && std::chrono::steady_clock::now() - accepted_ >= std::chrono::duration<double>(seconds);
}

// Each frame is an 8-byte head with two little-endian uint32 lengths (body, trailer), then the
// body, then a trailer that is read and dropped (only its length is logged). Each message is
// parsed, answered, logged and sent unless silent. After the loop, media is released, the close is
// logged and the socket is shut down.
void ControlConnection::run() {
    const FaultSettings& faults = shared_.options.faults;
    shared_.log.write("connect", {{"port", std::to_string(port_)}, {"from", peer_}});
    std::string reason = "peer";
    // Passed to readExact as the continue check; it also records why the loop ended. "peer"
    // remains when a read ends for any other reason.
    const auto keepGoing = [&] {
        if (shared_.stopping) reason = "stop";
        else if (pastDeadline(faults.closeAfterSeconds)) reason = "fault";
        else return true;
        return false;
    };
    std::vector<char> body;
    while (true) {
        unsigned char head[8];
        if (!readExact(socket_.fd(), head, sizeof head, keepGoing)) break;
        // Example head bytes 10 00 00 00 00 00 00 00 give body 16 and trailer 0. The top byte is
        // widened to uint32 to avoid signed overflow.
        const uint32_t bodyLength = head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24;
        const uint32_t trailerLength = head[4] | head[5] << 8 | head[6] << 16 | static_cast<uint32_t>(head[7]) << 24;
        // Checked before allocating, so a huge length never allocates. The connection is closed
        // because the stream cannot be resynchronised.
        if (bodyLength > kMaxFramePart || trailerLength > kMaxFramePart) {
            shared_.log.write("control-error", {{"port", std::to_string(port_)},
                                                {"reason", "frame-too-long"},
                                                {"body-length", std::to_string(bodyLength)},
                                                {"trailer-length", std::to_string(trailerLength)}});
            reason = "bad-frame";
            break;
        }
        body.assign(bodyLength, 0);
        std::vector<char> trailer(trailerLength);
        if (!readExact(socket_.fd(), body.data(), bodyLength, keepGoing) ||
            !readExact(socket_.fd(), trailer.data(), trailerLength, keepGoing)) {
            break;
        }
        const std::string text(body.begin(), body.end());
        // A parse failure leaves root null, so the MsgCode lookup fails and the frame is logged
        // and skipped without any answer; the connection stays open.
        tinyxml2::XMLDocument document(true, tinyxml2::COLLAPSE_WHITESPACE);
        const tinyxml2::XMLElement* root =
            document.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS ? document.RootElement() : nullptr;
        const tinyxml2::XMLElement* messageHead = child(root, "MsgHead");
        if (!child(messageHead, "MsgCode")) {
            shared_.log.write("control-error", {{"port", std::to_string(port_)}, {"reason", "not-a-message"}, {"body", text}});
            continue;
        }
        // atoi yields 0 for non-numeric text, which answer() sends as an unknown code.
        const int code = std::atoi(childText(messageHead, "MsgCode").c_str());
        const std::string headSession = childText(messageHead, "SessionId");
        RequestLog::Fields fields = {{"port", std::to_string(port_)}, {"code", std::to_string(code)}};
        ControlAnswer reply = answer(code, headSession, child(root, "MsgBody"), fields);
        // Padding to 1000 bytes past the player's buffer; the length check below skips these codes
        // so the oversized answer goes out as built.
        if (faults.oversizedAnswers.count(code)) reply.padTo(ControlAnswer::kMaxBody + 1000);
        if (reply.text().size() > ControlAnswer::kMaxBody && !faults.oversizedAnswers.count(code)) {
            // An echoed value made the answer too long for the player: answer the code as malformed.
            reply = ControlAnswer(code, kMalformed, std::to_string(sessionId_)).body("");
        }
        // A silent answer is logged with answered=0 but never sent; reading continues.
        const bool silent = pastDeadline(faults.silentAfterSeconds);
        // Log field order: port, code, session, handler fields, rc, answered, optional trailer,
        // body.
        fields.emplace_back("rc", std::to_string(reply.returnCode()));
        fields.emplace_back("answered", silent ? "0" : "1");
        if (trailerLength > 0) fields.emplace_back("trailer", std::to_string(trailerLength));
        fields.emplace_back("body", text);
        shared_.log.write("control", fields);
        if (silent) continue;
        const std::string answerText = reply.text();
        send(answerText);
    }
    // Releases the sender before the close entry is logged and the socket is shut down.
    media_.reset();
    shared_.log.write("close", {{"port", std::to_string(port_)},
                                {"session", std::to_string(sessionId_)},
                                {"reason", reason}});
    socket_.shutdownBoth();
    finished_ = true;
}

// Uses the same framing as incoming frames. For example, a 300-byte text with trailerBytes 3 gives
// head 2C 01 00 00 03 00 00 00, then the text, then "abc"; longer trailers repeat a..z.
void ControlConnection::send(const std::string& text) {
    const FaultSettings& faults = shared_.options.faults;
    std::vector<unsigned char> frame(8);
    const uint32_t lengths[2] = {static_cast<uint32_t>(text.size()), static_cast<uint32_t>(faults.trailerBytes)};
    for (int i = 0; i < 8; ++i) frame[i] = static_cast<unsigned char>(lengths[i / 4] >> (8 * (i % 4)));
    frame.insert(frame.end(), text.begin(), text.end());
    for (int i = 0; i < faults.trailerBytes; ++i) frame.push_back(static_cast<unsigned char>('a' + i % 26));
    if (!faults.splitFrames) {
        writeAll(socket_.fd(), frame.data(), frame.size());
        return;
    }
    // Pieces cut inside the head, inside the body, and at the body's end, with pauses so
    // that they arrive as separate segments.
    const std::size_t cuts[] = {3, 8 + text.size() / 2, frame.size()};
    std::size_t from = 0;
    for (const std::size_t to : cuts) {
        if (to <= from) continue;
        // A failed write stops sending the rest of the frame.
        if (!writeAll(socket_.fd(), frame.data() + from, to - from)) return;
        from = to;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// An empty configured list accepts every conference.
bool ControlConnection::knownConference(const std::string& confId) const {
    const auto& known = shared_.options.confIds;
    return known.empty() || std::find(known.begin(), known.end(), confId) != known.end();
}

// Only the echoed ConfID is altered; the checks and the log use the received one.
std::string ControlConnection::echoedConference(const std::string& confId) const {
    return shared_.options.faults.wrongConfId ? confId + "-other" : confId;
}

// Any previous sender is destroyed before the new one is built. Live media loops; on-demand media
// does not. On failure a media error is logged, media_ stays null and the caller decides the
// return code. Media goes to the host that opened this control connection.
bool ControlConnection::startMedia(const std::string& path, int audioPort, int videoPort) {
    MediaSender::Setup setup;
    setup.serverAddress = shared_.options.address;
    setup.sessionId = sessionId_;
    setup.mediaPath = path;
    setup.loop = live_;
    setup.logSends = shared_.options.logSends;
    setup.faults = shared_.options.faults;
    media_.reset();
    media_ = std::make_unique<MediaSender>(setup, shared_.log);
    std::string error;
    if (!media_->start(error)) {
        shared_.log.write("media", {{"session", std::to_string(sessionId_)}, {"state", "error"}, {"reason", error}});
        media_.reset();
        return false;
    }
    media_->setPlayer(peerHost_, audioPort, videoPort);
    return true;
}

// sessionId_ 0 means no login yet, so every non-login code fails then. Codes that name a session
// must also match it. A forced fault code overrides even logins. A code outside this port's range
// gets kUnknownCode whatever was forced, e.g. 35101 on the live port answers 6.
ControlAnswer ControlConnection::answer(int code, const std::string& headSession, const tinyxml2::XMLElement* body,
                                        RequestLog::Fields& fields) {
    const bool login = code == 34100 || code == 35101;
    // Live requests name their session in the head; on-demand ones in the body or not at all.
    std::string claimed = headSession;
    // These two on-demand codes carry the session in the body, not the head.
    if (code == 35104 || code == 35105) claimed = childText(body, "SessionId");
    fields.emplace_back("session", claimed);
    int returnCode = kOk;
    if (!login) {
        const bool named = code == 34101 || code == 34102 || code == 34103 || code == 34104 || code == 35102 ||
                           code == 35104 || code == 35105;
        if (sessionId_ == 0 || (named && claimed != std::to_string(sessionId_))) returnCode = kBadSession;
    }
    const auto forced = shared_.options.faults.returnCodes.find(code);
    if (forced != shared_.options.faults.returnCodes.end()) returnCode = forced->second;
    const bool liveCode = code >= 34100 && code <= 34104;
    const bool vodCode = code >= 35101 && code <= 35106;
    if (live_ && liveCode) return answerLive(code, returnCode, body, fields);
    if (!live_ && vodCode) return answerVod(code, returnCode, body, fields);
    return ControlAnswer(code, kUnknownCode, std::to_string(sessionId_)).body("");
}

ControlAnswer ControlConnection::answerLive(int code, int returnCode, const tinyxml2::XMLElement* body,
                                            RequestLog::Fields& fields) {
    // A successful login drops any running media and takes the next number from the shared
    // counter. A failed one answers an empty id and keeps the old session.
    if (code == 34100) {
        fields.emplace_back("user", childText(child(body, "LoginReq"), "UserName"));
        fields.emplace_back("password", childText(child(body, "LoginReq"), "Password"));
        if (returnCode == kOk) {
            media_.reset();
            sessionId_ = shared_.nextSessionId++;
        }
        const std::string id = returnCode == kOk ? std::to_string(sessionId_) : "";
        return ControlAnswer(code, returnCode, id).body("<LoginResp><SessionId>" + id + "</SessionId></LoginResp>");
    }
    const std::string session = std::to_string(sessionId_);
    // 34101 is answered with a head only, no MsgBody.
    if (code == 34101) return ControlAnswer(code, returnCode, session);

    // The remaining live codes are 34102, 34103 and 34104; each reads its request element of the
    // matching name.
    const char* request = code == 34102 ? "GetMediaParamReq" : code == 34103 ? "GetUDPPortReq" : "StartPlayReq";
    const tinyxml2::XMLElement* inner = child(body, request);
    const std::string confId = childText(inner, "ConfID");
    const std::string uniType = childText(inner, "UniType");
    fields.emplace_back("conf", confId);
    fields.emplace_back("unitype", uniType);
    // The conference must be known and, once a 34102 has succeeded, equal the one stored then;
    // only a successful 34102 sets confId_.
    if (returnCode == kOk && (!knownConference(confId) || (!confId_.empty() && confId != confId_))) {
        returnCode = kBadConference;
    }
    const std::string echoedConf = "<ConfID>" + ControlAnswer::escape(echoedConference(confId)) + "</ConfID>";

    if (code == 34102) {
        if (returnCode != kOk) return ControlAnswer(code, returnCode, session).body("");
        confId_ = confId;
        // Announces twice the live audio rate, or twice 24000 (48000) when none is known; 35103's
        // Sample doubles the same way.
        const int announcedRate = 2 * (shared_.liveAudioRate > 0 ? shared_.liveAudioRate : 24000);
        // UniType goes back through atoi, so non-numeric text becomes 0. StrmId 2 is listed before
        // 1, and only 1 has AudSmpRate.
        return ControlAnswer(code, returnCode, session)
            .body("<GetMediaParamResponse>" + echoedConf + "<UniType>" + std::to_string(std::atoi(uniType.c_str())) +
                  "</UniType><UniStreamInfoArray><StreamInfo><StrmId>2</StrmId></StreamInfo><StreamInfo><StrmId>1</StrmId>"
                  "<AudSmpRate>" + std::to_string(announcedRate) + "</AudSmpRate></StreamInfo></UniStreamInfoArray>"
                  "</GetMediaParamResponse>");
    }
    if (code == 34103) {
        const tinyxml2::XMLElement* info = child(child(inner, "RecvPortInfoArray"), "RecvPortInfo");
        const std::string strmId = childText(info, "StrmId");
        const std::string video = childText(info, "RcvAddress");
        const std::string audio = childText(info, "AudRcvAddress");
        fields.emplace_back("strmid", strmId);
        fields.emplace_back("video", video);
        fields.emplace_back("audio", audio);
        // An empty address gives port 0, which is accepted; unparseable text gives -1 and
        // kMalformed.
        const int videoPort = portOf(video), audioPort = portOf(audio);
        if (returnCode == kOk && (videoPort < 0 || audioPort < 0)) returnCode = kMalformed;
        if (returnCode != kOk) return ControlAnswer(code, returnCode, session).body("");
        std::string ports;
        // A missing RecvPortInfo or a failed media start still answers OK, but with an empty
        // SendPortInfoArray. AudSndAddress is left empty when the player sent no audio port.
        if (info && startMedia(shared_.options.liveMedia, audioPort, videoPort)) {
            ports = "<SendPortInfo><StrmId>" + ControlAnswer::escape(strmId) + "</StrmId><SndAddress>" +
                    std::to_string(media_->videoPort()) + "</SndAddress><AudSndAddress>" +
                    (audioPort > 0 ? std::to_string(media_->audioPort()) : "") + "</AudSndAddress></SendPortInfo>";
        }
        return ControlAnswer(code, returnCode, session)
            .body("<GetUDPPortResp>" + echoedConf + "<SendPortInfoArray>" + ports + "</SendPortInfoArray></GetUDPPortResp>");
    }
    // 34104: start (Action 1) or stop (Action 0).
    const std::string action = childText(inner, "Action");
    fields.emplace_back("action", action);
    // Action must be exactly "0" or "1". Without a sender (no successful 34103) the answer is
    // still OK and has no effect.
    if (returnCode == kOk && action != "0" && action != "1") returnCode = kMalformed;
    if (returnCode == kOk && media_) {
        if (action == "1") media_->play();
        else media_->stop();
    }
    return ControlAnswer(code, returnCode, session)
        .body("<StartPlayResp>" + echoedConf + "<Action>" + ControlAnswer::escape(action) + "</Action></StartPlayResp>");
}

ControlAnswer ControlConnection::answerVod(int code, int returnCode, const tinyxml2::XMLElement* body,
                                           RequestLog::Fields& fields) {
    // The on-demand login also forgets the chosen file, so 35104 needs a new 35103 first.
    if (code == 35101) {
        fields.emplace_back("user", childText(body, "UserName"));
        fields.emplace_back("password", childText(body, "Password"));
        if (returnCode == kOk) {
            media_.reset();
            vodPath_.clear();
            sessionId_ = shared_.nextSessionId++;
        }
        const std::string id = returnCode == kOk ? std::to_string(sessionId_) : "";
        return ControlAnswer(code, returnCode, id).body("<LoginResp><SessionId>" + id + "</SessionId></LoginResp>");
    }
    const std::string session = std::to_string(sessionId_);
    if (code == 35102) return ControlAnswer(code, returnCode, session);
    // The file is opened only to read its parameters; its path is kept for 35104. TotalTime
    // rounds, e.g. 12.5 s gives 13 and 12.4 s gives 12.
    if (code == 35103) {
        const std::string name = childText(body, "FileName");
        fields.emplace_back("file", name);
        const std::string path = resolveBelow(shared_.options.vodFolder, name);
        MediaSource source;
        std::string error;
        if (returnCode == kOk && (path.empty() || !source.open(path, error))) returnCode = kUnknownFile;
        if (returnCode != kOk) return ControlAnswer(code, returnCode, session).body("");
        vodPath_ = path;
        const int totalTime = static_cast<int>(source.durationSeconds() + 0.5);
        return ControlAnswer(code, returnCode, session)
            .body("<AudioParam><Sample>" + std::to_string(2 * source.audioRate()) + "</Sample><Channels>" +
                  std::to_string(source.audioChannels()) + "</Channels></AudioParam><TotalTime>" +
                  std::to_string(totalTime) + "</TotalTime><VideosParam><Video><Width>" + std::to_string(source.width()) +
                  "</Width><Height>" + std::to_string(source.height()) + "</Height></Video></VideosParam>");
    }
    if (code == 35104) {
        const tinyxml2::XMLElement* streams = child(body, "ClientStreams");
        const std::string audio = childText(streams, "Audio");
        std::string video, all;
        // video is the text of the first Stream with id 1; every Stream's text is joined for the
        // log. For example, <Stream id="2">a</Stream><Stream id="1">b</Stream> gives video "b" and
        // streams "a,b".
        for (const tinyxml2::XMLElement* stream = child(streams, "Stream"); stream;
             stream = stream->NextSiblingElement("Stream")) {
            const char* id = stream->Attribute("id");
            if (id && std::atoi(id) == 1 && video.empty()) video = textOf(stream);
            all += (all.empty() ? "" : ",") + textOf(stream);
        }
        fields.emplace_back("audio", audio);
        fields.emplace_back("video", video);
        fields.emplace_back("streams", all);
        const int audioPort = portOf(audio), videoPort = portOf(video);
        // Checks run in order (ports, then chosen file, then sender start), and the first failure
        // sets the code.
        if (returnCode == kOk && (audioPort < 0 || videoPort < 0)) returnCode = kMalformed;
        if (returnCode == kOk && vodPath_.empty()) returnCode = kUnknownFile;
        if (returnCode == kOk && !startMedia(vodPath_, audioPort, videoPort)) returnCode = kMalformed;
        if (returnCode != kOk) return ControlAnswer(code, returnCode, session).body("");
        return ControlAnswer(code, returnCode, session)
            .body("<SvrStreams><Audio>" + std::to_string(media_->audioPort()) + "</Audio><Stream id=\"1\">" +
                  std::to_string(media_->videoPort()) + "</Stream></SvrStreams>");
    }
    if (code == 35105) {
        const std::string action = childText(body, "Action");
        fields.emplace_back("index", childText(body, "Index"));
        fields.emplace_back("type", childText(body, "Type"));
        fields.emplace_back("action", action);
        // A sender from 35104 is required; any action other than "0" plays.
        if (returnCode == kOk && !media_) returnCode = kMalformed;
        if (returnCode == kOk) {
            if (action == "0") media_->stop();
            else media_->play();
        }
        return ControlAnswer(code, returnCode, session)
            .body("<StartPlayResp><Action>" + ControlAnswer::escape(action) + "</Action></StartPlayResp>");
    }
    // 35106: 1 resume, 2 pause, 3 seek to SeekTime seconds.
    const std::string oper = childText(body, "OperType");
    const std::string seekTime = childText(body, "SeekTime");
    fields.emplace_back("oper", oper);
    fields.emplace_back("seek", seekTime);
    // OperType must be "1", "2" or "3" with a running sender. The seek time is clamped at 0, and
    // non-numeric text gives 0.
    if (returnCode == kOk && (!media_ || (oper != "1" && oper != "2" && oper != "3"))) returnCode = kMalformed;
    if (returnCode == kOk) {
        if (oper == "1") media_->play();
        else if (oper == "2") media_->pause();
        else media_->seek(std::max(0, std::atoi(seekTime.c_str())));
    }
    // Echoes OperType and SeekTime as received, escaped.
    return ControlAnswer(code, returnCode, session)
        .body("<VodOperResp><OperType>" + ControlAnswer::escape(oper) + "</OperType><SeekTime>" +
              ControlAnswer::escape(seekTime) + "</SeekTime></VodOperResp>");
}

}  // namespace mediaserver
