// SPDX-License-Identifier: Apache-2.0
#include "support/silent_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Connections the kernel completes before they are taken; past it a client's handshake goes
// unanswered, which is silent too.
constexpr int kBacklog = 128;
}  // namespace

// The zero-initialised address leaves the port at 0, so bind takes any free loopback port and
// getsockname reads back the one chosen. On any failure the socket is closed and set to -1, so
// Ok() is false and mPort stays 0.
TSilentListener::TSilentListener() {
    // Non-blocking, so accept4 in Accepted returns at once with an error when nothing is queued.
    mSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (mSocket < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(mSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(mSocket, kBacklog) != 0 ||
        getsockname(mSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(mSocket);
        mSocket = -1;
        return;
    }
    // sin_port is in network byte order.
    mPort = ntohs(address.sin_port);
}

TSilentListener::~TSilentListener() {
    for (int connection : mConnections) close(connection);
    if (mSocket >= 0) close(mSocket);
}

QString TSilentListener::Url(int connectTimeoutS) const {
    const QString url = QString("postgresql://vardo@127.0.0.1:%1/line").arg(mPort);
    return connectTimeoutS > 0 ? url + QString("?connect_timeout=%1").arg(connectTimeoutS) : url;
}

// Loops until accept4 fails, which it does once the queue is empty. The count is cumulative across
// calls because connections are only ever appended.
int TSilentListener::Accepted() {
    for (int connection; (connection = accept4(mSocket, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
        mConnections.append(connection);
    return int(mConnections.size());
}
