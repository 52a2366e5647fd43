// The one exception of the socket wrapper: an operation code and a ready-made text.
#pragma once

enum {
    SOCKET_OP_CREATE = 0,
    SOCKET_OP_BIND = 1,
    SOCKET_OP_LISTEN = 2,
    SOCKET_OP_ACCEPT = 3,
    SOCKET_OP_CONNECT = 4,
    SOCKET_OP_SELECT_TIMEOUT = 5,
    SOCKET_OP_SEND = 6,
    SOCKET_OP_TIMEOUT = 7,
    SOCKET_OP_RECEIVE = 8,
    SOCKET_OP_GET_PEER_NAME = 9,
    SOCKET_OP_GET_SOCKET_NAME = 10,
    SOCKET_OP_GET_HOST_BY_NAME = 11,
    SOCKET_OP_GET_HOST_BY_ADDR = 12,
};

class CSyncSocketException {
public:
    // The error number is the calling thread's errno.
    explicit CSyncSocketException(int nOpCode);
    CSyncSocketException(int nOpCode, int nError);

    int m_nOpCode;
    int m_nError;
    // "%s Exception : Error number is %d\n" with the operation's name and the error number.
    char m_szText[200];
};
