// SPDX-License-Identifier: Apache-2.0
#include "core/platform/sockets.h"

#include <winsock2.h>

// libpq gives its socket as an int; a SOCKET's value fits, as libpq itself relies on.

bool WaitForSocket(int socket, bool forWrite, int ms) {
    // select(), not WSAPoll(): before Windows 10 2004 WSAPoll misses a refused connection,
    // which select() reports among the exceptions.
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(SOCKET(socket), &ready);
    FD_SET(SOCKET(socket), &failed);
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    return select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, &wait) > 0;
}

void ShutDownSocket(int socket) {
    shutdown(SOCKET(socket), SD_BOTH);
}

int CopySocket(int socket) {
    WSAPROTOCOL_INFOW info{};
    if (WSADuplicateSocketW(SOCKET(socket), GetCurrentProcessId(), &info) != 0) return -1;
    const SOCKET copy = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO,
                                   &info, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    return copy == INVALID_SOCKET ? -1 : int(copy);
}

void CloseSocketCopy(int copy) {
    closesocket(SOCKET(copy));
}
