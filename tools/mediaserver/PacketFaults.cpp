// Random RTP faults with a fixed seed, so a run can be repeated.
#include "tools/mediaserver/PacketFaults.h"

namespace mediaserver {

// The same seed and the same sequence of packets give the same fault choices.
PacketFaults::PacketFaults(const FaultSettings& faults, unsigned seed) : faults_(faults), random_(seed) {}

// Draws a number in [0, 100): a percent of 25 succeeds on about a quarter of calls. A percent of 0
// or less returns without drawing, so a disabled fault leaves the random sequence untouched.
bool PacketFaults::chance(double percent) {
    if (percent <= 0) return false;
    return std::uniform_real_distribution<double>(0, 100)(random_) < percent;
}

// Garbage is decided first and goes out whatever becomes of the packet. Then come drop, duplicate
// and reorder, in that order. At most one packet is held at a time, and it goes out right after
// the next packet sent. A held packet goes out once even when `twice` was drawn for it.
void PacketFaults::apply(Datagram packet, std::vector<Datagram>& out) {
    if (chance(faults_.garbagePercent)) {
        Datagram garbage(std::uniform_int_distribution<size_t>(1, 1400)(random_));
        for (auto& byte : garbage) byte = static_cast<uint8_t>(random_());
        out.push_back(std::move(garbage));
    }
    if (chance(faults_.dropPercent)) return;
    const bool twice = chance(faults_.duplicatePercent);
    if (!held_ && chance(faults_.reorderPercent)) {
        held_ = std::move(packet);
        return;
    }
    out.push_back(packet);
    if (twice) out.push_back(packet);
    if (held_) {
        out.push_back(std::move(*held_));
        held_.reset();
    }
}

}  // namespace mediaserver
