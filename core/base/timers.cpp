// SPDX-License-Identifier: Apache-2.0
#include "core/base/timers.h"

#include "core/base/event_loop.h"

namespace {
// Qt rounds the event loop's wait for a timer up to whole milliseconds, so a precise timer
// fires up to a millisecond late; the pace after every frame would carry that. The Qt timer
// is armed this much early, and the rest of the interval, a millisecond or two, is slept.
constexpr std::chrono::milliseconds kArmEarly{1};
}  // namespace

TCnTimer::TCnTimer(int intervalMs, QObject* parent) : QObject(parent), mInterval(intervalMs) {
    mTimer.setTimerType(Qt::PreciseTimer);
    mTimer.setSingleShot(true);
    QObject::connect(&mTimer, &QTimer::timeout, this, [this] { Fire(); });
}

void TCnTimer::SetInterval(int ms) {
    mInterval = ms;
    if (mEnabled) {
        mDue = TClock::now() + std::chrono::milliseconds(mInterval);
        Arm();
    }
}

void TCnTimer::Arm() {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const milliseconds early = duration_cast<milliseconds>(mDue - TClock::now()) - kArmEarly;
    mTimer.start(int(qMax<qint64>(0, early.count())));
}

void TCnTimer::SetEnabled(bool enabled) {
    if (enabled == mEnabled) return;
    mEnabled = enabled;
    mEventCount = 0;
    if (enabled) {
        mDue = TClock::now() + std::chrono::milliseconds(mInterval);
        Arm();
    } else {
        mTimer.stop();
    }
}

void TCnTimer::Fire() {
    if (!mEnabled) return;
    // Fired early (see kArmEarly): what comes in before the due moment is handled first, as
    // it would have been had the timer woken on time. That may stop or restart this timer.
    const TClock::time_point due = mDue;
    SleepUntilThenPump(due);
    if (!mEnabled || mDue != due) return;
    // The next interval starts when this event fires.
    mDue = TClock::now() + std::chrono::milliseconds(mInterval);
    Arm();
    ++mEventCount;
    if (mRepeatCount > 0 && mEventCount >= mRepeatCount) SetEnabled(false);
    if (OnTimer) OnTimer();
}
