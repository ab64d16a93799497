// SPDX-License-Identifier: Apache-2.0
#include "core/base/event_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <thread>

void PumpMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void PumpMessagesOrWait(int maxWaitMs) {
    // The single-shot timer only wakes the blocked dispatcher at the deadline.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    if (maxWaitMs >= 0) wake.start(maxWaitMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

namespace {
// Enough for a read and its delivery with room to spare; a flood of input cannot hold a
// caller longer than this many turns.
constexpr int kMaxPendingTurns = 4;
}  // namespace

void PumpPendingMessages() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) return;
    for (int turn = 0; turn < kMaxPendingTurns; ++turn)
        if (!dispatcher->processEvents(QEventLoop::AllEvents)) return;
}

void SleepUntilThenPump(std::chrono::steady_clock::time_point due) {
    std::this_thread::sleep_until(due);
    PumpPendingMessages();
}

void PumpMessagesOrWaitUntil(std::chrono::steady_clock::time_point due) {
    using namespace std::chrono;
    // A Qt timer armed for `whole - 1` ms fires before `due`, never after it.
    const qint64 whole = duration_cast<milliseconds>(due - steady_clock::now()).count();
    if (whole >= 2)
        PumpMessagesOrWait(int(whole - 1));
    else
        SleepUntilThenPump(due);
}

quint32 GetTickCount() {
    // Monotonic, like the system tick count; only its low 32 bits are used.
    QElapsedTimer clock;
    clock.start();
    return quint32(clock.msecsSinceReference());
}

bool TickWaitOver(quint32 start, quint32 now, qint32 ms) {
    return qint32(now - start) >= ms || qint32(now) < qint32(start);
}
