// SPDX-License-Identifier: Apache-2.0
#include "support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <stdexcept>

#include "core/base/event_loop.h"

TPtyPair::TPtyPair() {
    // O_NOCTTY keeps the new terminal from becoming the test process's controlling terminal.
    mMaster = posix_openpt(O_RDWR | O_NOCTTY);
    if (mMaster < 0 || grantpt(mMaster) != 0 || unlockpt(mMaster) != 0)
        throw std::runtime_error("no pseudo-terminal");
    mPath = QString::fromLocal8Bit(ptsname(mMaster));
    // Raw: the bytes pass untouched (no echo, no CR/LF mapping). The terminal side stays
    // open here too, so the device side sees no hang-up when the tool closes the port.
    mSlaveHold = ::open(ptsname(mMaster), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(mSlaveHold, &tio);
    cfmakeraw(&tio);
    tcsetattr(mSlaveHold, TCSANOW, &tio);
    // The device side is non-blocking, so the Read and Write loops can poll with their own waits
    // instead of blocking.
    fcntl(mMaster, F_SETFL, fcntl(mMaster, F_GETFL) | O_NONBLOCK);
}

TPtyPair::~TPtyPair() {
    CloseDevice();
}

unsigned TPtyPair::OutputSpeed() const {
    termios tio{};
    // Returns 0 once the device is closed and the held descriptor is gone.
    return tcgetattr(mSlaveHold, &tio) == 0 ? unsigned(cfgetospeed(&tio)) : 0;
}

bool TPtyPair::Exclusive() const {
    int exclusive = 0;
    return ioctl(mSlaveHold, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

void TPtyPair::Write(const QByteArray& bytes) {
    qsizetype done = 0;
    // There is no deadline: a write that takes nothing is followed by a poll of up to 100 ms for
    // room, until every byte is taken.
    while (done < bytes.size()) {
        ssize_t n = ::write(mMaster, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else {
            pollfd p{mMaster, POLLOUT, 0};
            poll(&p, 1, 100);
        }
    }
}

QByteArray TPtyPair::Read(int count, int timeoutMs) {
    QByteArray out;
    QDeadlineTimer deadline(timeoutMs);
    while (out.size() < count && !deadline.hasExpired()) {
        char buf[4096];
        // Never reads past `count`. Each poll waits between 1 and 20 ms, so the deadline is
        // checked often, and a remaining time of -1 (no deadline) still waits 1 ms.
        ssize_t n = ::read(mMaster, buf, size_t(qMin<qsizetype>(sizeof buf, count - out.size())));
        if (n > 0) {
            out.append(buf, int(n));
            continue;
        }
        pollfd p{mMaster, POLLIN, 0};
        poll(&p, 1, int(qMax<qint64>(1, qMin<qint64>(deadline.remainingTime(), 20))));
    }
    return out;
}

QByteArray TPtyPair::ReadAll(int quietMs) {
    QByteArray out;
    for (;;) {
        // Each round keeps reading for its whole quietMs window, up to 1 MiB. The loop ends at the
        // first window in which nothing arrived.
        QByteArray more = Read(1 << 20, quietMs);
        if (more.isEmpty()) return out;
        out += more;
    }
}

void TPtyPair::CloseDevice() {
    // The notifier goes before the descriptor it watches is closed.
    mNotifier.reset();
    if (mMaster >= 0) ::close(mMaster);
    if (mSlaveHold >= 0) ::close(mSlaveHold);
    mMaster = mSlaveHold = -1;
}

void TPtyPair::Listen(std::function<void(const QByteArray&)> onBytes) {
    mOnBytes = std::move(onBytes);
    // Once this is set up, bytes from the tool are taken here; a later Read competes for the same
    // descriptor.
    mNotifier = std::make_unique<QSocketNotifier>(mMaster, QSocketNotifier::Read);
    QObject::connect(mNotifier.get(), &QSocketNotifier::activated, [this] {
        char buf[8192];
        const ssize_t n = ::read(mMaster, buf, sizeof buf);
        if (n <= 0) return;
        const QByteArray bytes(buf, int(n));
        Received += bytes;
        // AtMs comes from the same monotonic clock as QDeadlineTimer.
        Chunks.append({QDeadlineTimer::current().deadline(), bytes});
        if (mOnBytes) mOnBytes(bytes);
    });
}

qint64 TPtyPair::ArrivalMs(qsizetype offset) const {
    // Sums chunk sizes until the offset falls inside one. With chunks of 3 and 5 bytes, offset 4
    // gives the second chunk's time; an offset past Received gives -1.
    qsizetype seen = 0;
    for (const TChunk& c : Chunks) {
        seen += c.Bytes.size();
        if (offset < seen) return c.AtMs;
    }
    return -1;
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        // Waits in slices of at most 10 ms, so `done` is checked often and true is returned as
        // soon as it holds.
        PumpMessagesOrWait(int(qMin<qint64>(deadline.remainingTime(), 10)));
    }
    return true;
}

int IdleTurns(int ms, int waitMs) {
    QElapsedTimer t;
    t.start();
    int turns = 0;
    while (t.elapsed() < ms) {
        PumpMessagesOrWait(waitMs);
        // Counts calls to PumpMessagesOrWait; calls that return early add turns.
        ++turns;
    }
    return turns;
}
