// The RTP faults of one media channel: packets dropped, duplicated, held back behind the
// next one, or preceded by a datagram of random bytes, each with its share in percent.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "tools/mediaserver/FaultSettings.h"

namespace mediaserver {

class PacketFaults {
public:
    using Datagram = std::vector<uint8_t>;

    PacketFaults(const FaultSettings& faults, unsigned seed);

    // Appends what goes on the wire in place of `packet` (nothing, it, it twice, garbage
    // and it, or a packet held back before).
    void apply(Datagram packet, std::vector<Datagram>& out);
    // Forgets a packet held back (the stream jumped).
    void clear() { held_.reset(); }

private:
    bool chance(double percent);

    FaultSettings faults_;
    std::mt19937 random_;
    std::optional<Datagram> held_;
};

}  // namespace mediaserver
