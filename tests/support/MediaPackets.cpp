// Packet reading over libavformat and the bitstream filter API, and Annex B splitting.
#include "tests/support/MediaPackets.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

namespace testsupport {
namespace {

// A span of one NAL unit's payload in the access unit; end is exclusive.
struct NalUnit {
    size_t begin;  // first byte after the start code
    size_t end;
};

// Scans byte by byte for 00 00 01; bytes before the first start code belong to no unit.
std::vector<NalUnit> splitAnnexB(const std::vector<uint8_t>& au) {
    std::vector<NalUnit> units;
    size_t i = 0;
    auto startCodeAt = [&](size_t p) { return p + 3 <= au.size() && au[p] == 0 && au[p + 1] == 0 && au[p + 2] == 1; };
    while (i + 3 <= au.size()) {
        if (!startCodeAt(i)) {
            ++i;
            continue;
        }
        const size_t begin = i + 3;
        size_t next = begin;
        while (next + 3 <= au.size() && !startCodeAt(next)) ++next;
        // When no further start code exists, the unit runs to the end of the access unit.
        size_t end = next + 3 <= au.size() ? next : au.size();
        // A 4-byte start code leaves a zero byte behind the previous unit.
        while (end > begin && end < au.size() && au[end - 1] == 0) --end;
        units.push_back({begin, end});
        // Resuming at the next start code lets the outer loop pick it up without rescanning.
        i = next;
    }
    return units;
}

}  // namespace

StreamPackets readStreamPackets(const std::string& path, bool video) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error("cannot open " + path);
    // From here on the owner closes the input on every throw below.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> formatOwner(
        format, [](AVFormatContext* f) { avformat_close_input(&f); });
    if (avformat_find_stream_info(format, nullptr) < 0) throw std::runtime_error("no stream info in " + path);
    // av_find_best_stream picks the stream libavformat ranks best among those of this media type.
    const int index = av_find_best_stream(format, video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) throw std::runtime_error("no such stream in " + path);
    const AVCodecParameters* par = format->streams[index]->codecpar;

    StreamPackets out;
    out.codecId = par->codec_id;
    out.width = par->width;
    out.height = par->height;
    out.sampleRate = par->sample_rate;
    out.channels = par->ch_layout.nb_channels;
    out.blockAlign = par->block_align;
    out.bitRate = par->bit_rate;
    // Copied from the stream's parameters before any filtering, so the bytes stay in the form the
    // container stores.
    out.extradata.assign(par->extradata, par->extradata + par->extradata_size);

    AVBSFContext* bsf = nullptr;
    // Only H.264 goes through the filter; every other codec's packets are kept as read.
    if (par->codec_id == AV_CODEC_ID_H264) {
        if (av_bsf_alloc(av_bsf_get_by_name("h264_mp4toannexb"), &bsf) < 0) throw std::runtime_error("no bsf");
        // The filter needs the stream's parameters, including extradata, to put parameter sets in
        // band.
        avcodec_parameters_copy(bsf->par_in, par);
        bsf->time_base_in = format->streams[index]->time_base;
        if (av_bsf_init(bsf) < 0) throw std::runtime_error("bsf init failed");
    }
    std::unique_ptr<AVBSFContext, void (*)(AVBSFContext*)> bsfOwner(bsf, [](AVBSFContext* b) { av_bsf_free(&b); });
    AVPacket* packet = av_packet_alloc();
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packetOwner(packet, [](AVPacket* p) { av_packet_free(&p); });

    // Takes every packet the filter can give now and unreferences each after copying, so the same
    // AVPacket can read the next one.
    auto drain = [&] {
        while (av_bsf_receive_packet(bsf, packet) >= 0) {
            out.packets.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    };
    // One AVPacket serves for reading and for receiving from the filter; a successful send takes
    // its reference and resets it.
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index != index) {
            av_packet_unref(packet);
        } else if (bsf) {
            if (av_bsf_send_packet(bsf, packet) < 0) throw std::runtime_error("bsf refused a packet");
            drain();
        } else {
            out.packets.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    }
    if (bsf) {
        // A null packet marks the end of the stream so the filter gives out what it still holds.
        av_bsf_send_packet(bsf, nullptr);
        drain();
    }
    return out;
}

std::vector<int> nalUnitTypes(const std::vector<uint8_t>& accessUnit) {
    std::vector<int> types;
    for (const NalUnit& unit : splitAnnexB(accessUnit))
        if (unit.end > unit.begin) types.push_back(accessUnit[unit.begin] & 0x1F);
    return types;
}

std::vector<uint8_t> keepNalUnits(const std::vector<uint8_t>& accessUnit, const std::vector<int>& types) {
    std::vector<uint8_t> kept;
    for (const NalUnit& unit : splitAnnexB(accessUnit)) {
        if (unit.end <= unit.begin) continue;
        if (std::find(types.begin(), types.end(), accessUnit[unit.begin] & 0x1F) == types.end()) continue;
        // Every kept unit gets a 4-byte start code, whatever its length in the input.
        kept.insert(kept.end(), {0, 0, 0, 1});
        kept.insert(kept.end(), accessUnit.begin() + unit.begin, accessUnit.begin() + unit.end);
    }
    return kept;
}

}  // namespace testsupport
