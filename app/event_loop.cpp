#include "app/event_loop.h"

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

void PumpMessagesOrWaitUntil(std::chrono::steady_clock::time_point due) {
    using namespace std::chrono;
    // A Qt timer armed for `whole - 1` ms fires before `due`, never after it.
    const qint64 whole = duration_cast<milliseconds>(due - steady_clock::now()).count();
    if (whole >= 2) {
        PumpMessagesOrWait(int(whole - 1));
        return;
    }
    std::this_thread::sleep_until(due);
    // What came in meanwhile (a reply, a click) is seen before the deadline's caller goes on.
    PumpMessages();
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
