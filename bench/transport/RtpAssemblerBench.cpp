// The frame assembler's cost per packet: 1400-byte FU-A fragments, single NAL unit packets,
// STAP-A packets and audio packets, each in a steady stream that completes frames.
#include "player/shell/CLog.h"
#include "player/transport/CRtpFrameAssembler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes RtpPacket(std::uint16_t nSeq, std::uint32_t nTimestamp, bool bMarker, const Bytes& payload) {
    Bytes packet(12 + payload.size());
    const std::uint8_t header[12] = {0x80, static_cast<std::uint8_t>((bMarker ? 0x80 : 0) | 96),
                                     static_cast<std::uint8_t>(nSeq >> 8), static_cast<std::uint8_t>(nSeq),
                                     static_cast<std::uint8_t>(nTimestamp >> 24), static_cast<std::uint8_t>(nTimestamp >> 16),
                                     static_cast<std::uint8_t>(nTimestamp >> 8), static_cast<std::uint8_t>(nTimestamp),
                                     1, 2, 3, 4};
    std::copy(header, header + 12, packet.begin());
    std::copy(payload.begin(), payload.end(), packet.begin() + 12);
    return packet;
}

Bytes Filled(std::uint8_t nFirst, std::size_t nSize) {
    Bytes data(nSize);
    data[0] = nFirst;
    for (std::size_t i = 1; i < nSize; ++i) data[i] = static_cast<std::uint8_t>(i * 31);
    return data;
}

CLog* QuietLog() {
    static CLog* pLog = [] {
        auto* log = new CLog("/tmp/corvisto-bench", "rtp", 1);
        log->SetLevel(99);
        return log;
    }();
    return pLog;
}

// Feeds the packets round and round, one per iteration.
void Run(benchmark::State& state, const std::vector<Bytes>& packets, int iType) {
    static CRtpFrameAssembler* pAssembler = new CRtpFrameAssembler(QuietLog());
    pAssembler->Reset();
    pAssembler->SetAudioRate(48000);
    std::size_t i = 0;
    std::int64_t nBytes = 0;
    int nFrames = 0;
    for (auto _ : state) {
        const Bytes& packet = packets[i];
        nFrames += pAssembler->ProcessRecvBuf(packet.data(), static_cast<int>(packet.size()), iType);
        nBytes += static_cast<std::int64_t>(packet.size());
        if (++i == packets.size()) i = 0;
    }
    state.SetBytesProcessed(nBytes);
    state.counters["frames"] = nFrames;
}

// Pictures of 40 fragments of 1400 bytes each (start, 38 middles, end with the marker).
void BM_FuAFragment1400(benchmark::State& state) {
    std::vector<Bytes> packets;
    std::uint16_t nSeq = 0;
    for (std::uint32_t nPicture = 0; nPicture < 2; ++nPicture) {
        for (int f = 0; f < 40; ++f) {
            Bytes payload = Filled(0x5C, 1400 - 12);
            payload[1] = static_cast<std::uint8_t>(0x01 | (f == 0 ? 0x80 : 0) | (f == 39 ? 0x40 : 0));
            packets.push_back(RtpPacket(nSeq++, 3600 * nPicture, f == 39, payload));
        }
    }
    Run(state, packets, 0);
}

// Whole pictures of 1400 bytes, one per packet.
void BM_SingleNalUnit1400(benchmark::State& state) {
    Run(state, {RtpPacket(1, 3600, true, Filled(0x41, 1400 - 12)), RtpPacket(2, 7200, true, Filled(0x41, 1400 - 12))}, 0);
}

// Aggregation packets of ten 134-byte units (1400 bytes in all), a picture each.
void BM_StapA1400(benchmark::State& state) {
    Bytes payload = {24};
    for (int u = 0; u < 10; ++u) {
        payload.push_back(0);
        payload.push_back(134);
        const Bytes unit = Filled(0x41, 134);
        payload.insert(payload.end(), unit.begin(), unit.end());
    }
    payload.resize(1400 - 12, 0);
    Run(state, {RtpPacket(1, 3600, true, payload), RtpPacket(2, 7200, true, payload)}, 0);
}

// AAC frames of 400 bytes behind the AU header section.
void BM_AudioPacket(benchmark::State& state) {
    Bytes payload = {0x00, 0x10, 0x32, 0x00};
    const Bytes frame = Filled(0x21, 400);
    payload.insert(payload.end(), frame.begin(), frame.end());
    Run(state, {RtpPacket(1, 1024, true, payload)}, 1);
}

BENCHMARK(BM_FuAFragment1400);
BENCHMARK(BM_SingleNalUnit1400);
BENCHMARK(BM_StapA1400);
BENCHMARK(BM_AudioPacket);

}  // namespace

BENCHMARK_MAIN();
