// SPDX-License-Identifier: Apache-2.0
#include "support/script.h"

#include <QDeadlineTimer>
#include <QTimer>

#include "support/pty_pair.h"

TScript& TScript::Then(const QString& name, std::function<bool()> until,
                       std::function<void()> action) {
    // Steps run in the order they were added; Then returns the script, so calls chain.
    mSteps.append({name, std::move(until), std::move(action)});
    return *this;
}

void TScript::Tick() {
    // A step's action may pump (a stop pauses 200 ms); the timer must not re-enter it.
    if (mBusy) return;
    mBusy = true;
    // Several steps may finish in one tick when their conditions already hold, and a step with no
    // action only waits.
    while (mNext < mSteps.size() && mSteps[mNext].Until()) {
        TStep& step = mSteps[mNext++];
        if (step.Action) step.Action();
    }
    mBusy = false;
}

void TScript::Run(const std::function<void()>& start, int timeoutMs,
                  const std::function<void()>& rescue) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Failure is set at most once, and never while an action runs. Moving mNext past the last
        // step makes later ticks do nothing.
        if (deadline.hasExpired() && Failure.isEmpty() && !mBusy) {
            Failure = mNext < mSteps.size() ? mSteps[mNext].Name : QString("run did not end");
            mNext = int(mSteps.size());
            // The rescue runs from inside the timer, for example a click on stop, so that `start`
            // can return.
            rescue();
            return;
        }
        Tick();
    });
    ticker.start(TickMs);
    // `start` may pump the event loop for a long time, and the ticker fires within it.
    start();
    // If `start` returns before the steps are done, this keeps pumping for the rest of the
    // deadline.
    WaitFor([&] { return mNext >= mSteps.size() || !Failure.isEmpty(); },
            int(qMax<qint64>(deadline.remainingTime(), 0)));
    // Names the unreached step when the wait ran out before the ticker marked a failure.
    if (mNext < mSteps.size() && Failure.isEmpty()) Failure = mSteps[mNext].Name;
}
