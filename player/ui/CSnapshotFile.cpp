// Snapshot files: the picture as RGB through libswscale, PNG through libavcodec, then a
// temporary file beside the target that is synced and renamed without replacing anything.
#include "player/ui/CSnapshotFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "player/shell/CLog.h"

namespace {

// A name taken by this many pictures already gets no further number.
constexpr int MAX_NAME_TRIES = 100;
// Every log line of this file is printed at this level.
constexpr int LOG_LEVEL = 3;

// The picture as one PNG packet; null when a step failed (logged).
AVPacket* EncodePng(const std::uint8_t* pYuv, int nWidth, int nHeight) {
    CLog* pLog = CLog::GetInstance();
    const AVCodec* pCodec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!pCodec) {
        CLog::Print(pLog, LOG_LEVEL, "CSnapshotFile::Save, avcodec_find_encoder PNG Error");
        return nullptr;
    }
    AVCodecContext* pContext = avcodec_alloc_context3(pCodec);
    AVFrame* pFrame = av_frame_alloc();
    AVPacket* pPacket = av_packet_alloc();
    // The scaler keeps the size and only converts YUV 4:2:0 to packed RGB24, the format the
    // encoder context below is opened with.
    SwsContext* pScale = sws_getContext(nWidth, nHeight, AV_PIX_FMT_YUV420P, nWidth, nHeight, AV_PIX_FMT_RGB24,
                                        SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    const char* pFailed = nullptr;
    if (!pContext || !pFrame || !pPacket) {
        pFailed = "av_frame_alloc";
    } else if (!pScale) {
        pFailed = "sws_getContext";
    } else {
        pContext->width = nWidth;
        pContext->height = nHeight;
        pContext->pix_fmt = AV_PIX_FMT_RGB24;
        pContext->time_base = AVRational{1, 25};
        pFrame->format = AV_PIX_FMT_RGB24;
        pFrame->width = nWidth;
        pFrame->height = nHeight;
        // The three planes lie back to back. For 640x480, Cb starts at 307200 and Cr at 384000,
        // and each chroma row is w/2 bytes.
        const std::uint8_t* pPlanes[3] = {pYuv, pYuv + nWidth * nHeight,
                                          pYuv + nWidth * nHeight + (nWidth / 2) * (nHeight / 2)};
        const int nStrides[3] = {nWidth, nWidth / 2, nWidth / 2};
        // Each step runs only if every step before it succeeded, and pFailed names the first one
        // that did not. One frame is sent and one packet received, with no flush.
        if (avcodec_open2(pContext, pCodec, nullptr) < 0) pFailed = "avcodec_open2";
        else if (av_frame_get_buffer(pFrame, 0) < 0) pFailed = "av_frame_get_buffer";
        else if (sws_scale(pScale, pPlanes, nStrides, 0, nHeight, pFrame->data, pFrame->linesize) != nHeight)
            pFailed = "sws_scale";
        else if (avcodec_send_frame(pContext, pFrame) < 0) pFailed = "avcodec_send_frame";
        else if (avcodec_receive_packet(pContext, pPacket) < 0) pFailed = "avcodec_receive_packet";
    }
    // On failure the packet is freed and its pointer set to null, so the caller gets null. On
    // success the packet alone survives, and the caller frees it.
    if (pFailed) {
        CLog::Print(pLog, LOG_LEVEL, "CSnapshotFile::Save, %s Error", pFailed);
        av_packet_free(&pPacket);
    }
    sws_freeContext(pScale);
    av_frame_free(&pFrame);
    avcodec_free_context(&pContext);
    return pPacket;
}

// Short writes are continued from where the last one stopped. EINTR retries, while a zero or
// failed write ends with false, so the loop cannot spin.
bool WriteAll(int fd, const std::uint8_t* pData, std::size_t nLen) {
    while (nLen > 0) {
        const ssize_t nWritten = write(fd, pData, nLen);
        if (nWritten < 0 && errno == EINTR) continue;
        if (nWritten <= 0) return false;
        pData += nWritten;
        nLen -= static_cast<std::size_t>(nWritten);
    }
    return true;
}

// The data in a new file of the folder under a temporary name, synced: true with its path in
// temporary; false on failure (logged, nothing left behind).
bool WriteTemporary(const std::uint8_t* pData, std::size_t nLen, const char* pFolder, const char* pName,
                    std::string& temporary) {
    CLog* pLog = CLog::GetInstance();
    // A hidden name in the target folder itself keeps the later rename on one file system; mkstemp
    // replaces the six X's in place.
    temporary = std::string(pFolder) + "/." + pName + ".png.XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        CLog::Print(pLog, LOG_LEVEL, "CSnapshotFile::Save, mkstemp %s Error: %s", temporary.c_str(), std::strerror(errno));
        temporary.clear();
        return false;
    }
    const char* pFailed = nullptr;
    // mkstemp makes the file readable by its owner only; 0644 gives the finished picture ordinary
    // permissions.
    if (fchmod(fd, 0644) != 0) pFailed = "fchmod";
    else if (!WriteAll(fd, pData, nLen)) pFailed = "write";
    else if (fsync(fd) != 0) pFailed = "fsync";
    // errno is kept before close, which could overwrite it; a close failure is reported only when
    // nothing failed earlier.
    int nError = errno;
    if (close(fd) != 0 && !pFailed) {
        pFailed = "close";
        nError = errno;
    }
    if (!pFailed) return true;
    CLog::Print(pLog, LOG_LEVEL, "CSnapshotFile::Save, %s %s Error: %s", pFailed, temporary.c_str(), std::strerror(nError));
    unlink(temporary.c_str());
    temporary.clear();
    return false;
}

}  // namespace

bool CSnapshotFile::Save(const std::uint8_t* pYuv, int iLen, int nWidth, int nHeight, const char* pFolder,
                         const char* pName, char* pPath, std::size_t nPathSize) {
    CLog* pLog = CLog::GetInstance();
    // Both sides must be even for the half-size chroma planes. The product is taken in long long
    // so that large sides cannot overflow int: 640x480 needs at least 460800 bytes.
    if (!pYuv || !pFolder || !pName || !pPath || nPathSize == 0 || nWidth <= 0 || nHeight <= 0 || nWidth % 2 != 0 ||
        nHeight % 2 != 0 ||
        static_cast<long long>(iLen) < static_cast<long long>(nWidth) * nHeight * 3 / 2) {
        CLog::Print(pLog, LOG_LEVEL, "CSnapshotFile::Save, Picture %dx%d Of %d Bytes Refused", nWidth, nHeight, iLen);
        return false;
    }
    AVPacket* pPacket = EncodePng(pYuv, nWidth, nHeight);
    if (!pPacket) return false;
    std::string temporary;
    const bool bWritten = WriteTemporary(pPacket->data, static_cast<std::size_t>(pPacket->size), pFolder, pName, temporary);
    av_packet_free(&pPacket);
    if (!bWritten) return false;

    // The first free name; an existing picture is never replaced.
    bool bTaken = true;
    // Tries name.png, then name_2.png, up to name_100.png. RENAME_NOREPLACE fails with EEXIST on a
    // taken name instead of replacing it, and any other error ends the loop at once.
    for (int i = 1; i <= MAX_NAME_TRIES && bTaken; ++i) {
        std::string path = std::string(pFolder) + "/" + pName;
        if (i > 1) path += "_" + std::to_string(i);
        path += ".png";
        if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
            // A path longer than nPathSize-1 bytes is cut in pPath, though the file keeps its full
            // name.
            std::snprintf(pPath, nPathSize, "%s", path.c_str());
            return true;
        }
        bTaken = errno == EEXIST;
        if (!bTaken)
            CLog::Print(pLog, LOG_LEVEL, "CSnapshotFile::Save, renameat2 %s Error: %s", path.c_str(), std::strerror(errno));
    }
    if (bTaken) CLog::Print(pLog, LOG_LEVEL, "CSnapshotFile::Save, No Free Name For %s", pName);
    // Whether every name was taken or the rename failed otherwise, the temporary file is removed
    // here.
    unlink(temporary.c_str());
    return false;
}
