// SPDX-License-Identifier: Apache-2.0
#include "tool_line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <cerrno>

namespace {

int RemainingMs(const QDeadlineTimer& deadline) {
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

}  // namespace

TToolLine::TToolLine(const QString& devicePath) {
    // Non-blocking, so Write and Read do their waiting in poll under their own deadlines. On
    // failure mFd stays negative. Raw mode passes bytes through unchanged, without echo or line
    // translation.
    mFd = ::open(qPrintable(devicePath), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (mFd < 0) return;
    termios tio{};
    tcgetattr(mFd, &tio);
    cfmakeraw(&tio);
    tcsetattr(mFd, TCSANOW, &tio);
}

TToolLine::~TToolLine() {
    Close();
}

// Partial writes carry on from where they stopped. Once the terminal is full it waits for POLLOUT
// within the time left. It gives false if not everything went out in time, so a timeout of 0 only
// succeeds if the buffer takes all the bytes at once.
bool TToolLine::Write(const QByteArray& bytes, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(mFd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (deadline.hasExpired()) return false;
        pollfd p{mFd, POLLOUT, 0};
        poll(&p, 1, RemainingMs(deadline));
    }
    return true;
}

// Returns whatever arrived, which can be fewer than count after a timeout or a read error. Each
// read is capped at the bytes still wanted, so nothing beyond count is consumed.
QByteArray TToolLine::Read(int count, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    QByteArray out;
    while (out.size() < count) {
        char buf[4096];
        const ssize_t n = ::read(mFd, buf, size_t(qMin<qsizetype>(sizeof buf, count - out.size())));
        if (n > 0) {
            out.append(buf, int(n));
            continue;
        }
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || deadline.hasExpired()) break;
        pollfd p{mFd, POLLIN, 0};
        poll(&p, 1, RemainingMs(deadline));
    }
    return out;
}

QByteArray TToolLine::ReadWaiting() {
    // A timeout of 0 drains only what is already buffered, up to 1 MiB, without waiting.
    return Read(1 << 20, 0);
}

// At least one poll happens even with a timeout of 0. A hang-up shows as POLLHUP, POLLERR or a
// read failing with EIO, and any byte read while waiting is discarded.
bool TToolLine::WaitForHangUp(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    do {
        pollfd p{mFd, POLLIN, 0};
        poll(&p, 1, RemainingMs(deadline));
        if (p.revents & (POLLHUP | POLLERR)) return true;
        char byte;
        if (p.revents & POLLIN && ::read(mFd, &byte, 1) < 0 && errno == EIO) return true;
    } while (!deadline.hasExpired());
    return false;
}

// Safe to call twice: mFd goes to -1, so the destructor does not close it again.
void TToolLine::Close() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
}
