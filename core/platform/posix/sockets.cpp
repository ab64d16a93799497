// SPDX-License-Identifier: Apache-2.0
#include "core/platform/sockets.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// poll returns 0 on time-out and -1 on a signal or error, so both give false; only a ready or
// failed socket gives true.
bool WaitForSocket(int socket, bool forWrite, int ms) {
    pollfd watched{socket, short(forWrite ? POLLOUT : POLLIN), 0};
    return ::poll(&watched, 1, ms) > 0;
}

void ShutDownSocket(int socket) {
    ::shutdown(socket, SHUT_RDWR);
}

int CopySocket(int socket) {
    // The copy is the lowest free descriptor and is closed on exec, so a program started later
    // does not inherit it.
    return ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
}

void CloseSocketCopy(int copy) {
    ::close(copy);
}
