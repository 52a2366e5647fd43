// A loopback TCP peer for the control connection in tests: it listens on 127.0.0.1, takes
// the connection the controller opens, and reads and writes frames or raw bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class ControlPeer {
public:
    ControlPeer();
    ~ControlPeer();
    ControlPeer(const ControlPeer&) = delete;
    ControlPeer& operator=(const ControlPeer&) = delete;

    std::uint16_t port() const { return port_; }
    // Takes the next connection (closing an earlier one); false when none comes in time.
    bool accept(int timeoutMs = 5000);
    // Closes the taken connection.
    void disconnect();

    // A frame: the two little-endian lengths, the body and the trailer.
    static std::string frame(const std::string& body, const std::string& trailer = std::string());
    // Writes the bytes in one go, or in pieces of `piece` bytes with a pause between them, so
    // each piece travels in a TCP segment of its own.
    void sendRaw(const std::string& bytes, std::size_t piece = 0);
    void sendFrame(const std::string& body, const std::string& trailer = std::string());

    // The body of the next frame (its trailer dropped); nothing when no whole frame arrives
    // within the limit or the connection ends.
    std::optional<std::string> readFrame(int timeoutMs = 5000);
    // Exactly `length` bytes as they came; nothing when they do not arrive within the limit.
    std::optional<std::string> readRaw(std::size_t length, int timeoutMs = 5000);
    // Whether any byte arrives within the limit.
    bool anyBytes(int timeoutMs);

private:
    bool readExactly(void* buffer, std::size_t length, int timeoutMs);

    int listener_ = -1;
    int connection_ = -1;
    std::uint16_t port_ = 0;
};
