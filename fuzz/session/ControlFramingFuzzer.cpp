// The control connection's frame receiving on arbitrary byte streams, over a socket pair:
// every frame must come out as the stream's own model of it says (whole bodies, dropped
// trailers, refused oversized frames without losing step), and nothing may overrun.
#include "player/session/CManager.h"
#include "player/shell/CLog.h"
#include "tests/support/CManagerTestAccess.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kMaxInput = 1 << 16;
constexpr std::uint64_t kMaxDropLen = 1 << 20;

std::uint32_t ReadLittleEndian32(const std::uint8_t* pBytes) {
    return std::uint32_t(pBytes[0]) | std::uint32_t(pBytes[1]) << 8 | std::uint32_t(pBytes[2]) << 16 |
           std::uint32_t(pBytes[3]) << 24;
}

void Check(bool bCondition) {
    if (!bCondition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    if (nSize > kMaxInput) return 0;
    static CManager* pManager = [] {
        CLog::GetInstance()->SetLevel(2);
        return CManager::GetInstance();
    }();
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    const int nBufferSize = 4 * kMaxInput;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &nBufferSize, sizeof(nBufferSize));
    for (std::size_t nSent = 0; nSent < nSize;) {
        const ssize_t n = write(fds[1], pData + nSent, nSize - nSent);
        if (n <= 0) std::abort();
        nSent += static_cast<std::size_t>(n);
    }
    close(fds[1]);  // the reader sees the bytes, then the end of the stream

    CManagerTestAccess access(pManager);
    access.CtrlSocket().m_hSocket = fds[0];
    access.CtrlSocket().m_bThrowOnRecvTimeout = 1;
    access.Connect() = 1;

    std::size_t nPos = 0;
    for (;;) {
        char szBuf[CManager::MSG_BUF_LEN];
        std::memset(szBuf, 'X', sizeof(szBuf));
        const bool bOk = pManager->RecvMsg(szBuf, sizeof(szBuf));
        if (nPos + 8 > nSize) {
            Check(!bOk);
            break;
        }
        const std::uint64_t nBody = ReadLittleEndian32(pData + nPos);
        const std::uint64_t nTrailer = ReadLittleEndian32(pData + nPos + 4);
        const bool bComplete = nPos + 8 + nBody + nTrailer <= nSize;
        if (nBody > 1023 || nTrailer > 1024) {
            Check(!bOk);
            if (!bComplete || nBody + nTrailer > kMaxDropLen) break;
        } else {
            Check(bOk == bComplete);
            if (!bOk) break;
            Check(std::memcmp(szBuf, pData + nPos + 8, nBody) == 0 && szBuf[nBody] == '\0');
        }
        nPos += 8 + nBody + nTrailer;
    }
    access.CtrlSocket().Close();
    access.Connect() = 0;
    return 0;
}
