// SPDX-License-Identifier: Apache-2.0
#include "core/base/timers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "core/base/event_loop.h"
#include "support/pty_pair.h"

namespace {

class CnTimer : public ::testing::Test {
  protected:
    void SetUp() override {
        mTimer.OnTimer = [this] { mFiredAt.append(mClock.elapsed()); };
        mClock.start();
    }
    void Idle(int ms) { IdleTurns(ms, ms); }

    TCnTimer mTimer{100};
    QElapsedTimer mClock;
    QList<qint64> mFiredAt;
};

}  // namespace

// The fixture's timer has a 100 ms interval and the clock started in SetUp, so the first firing
// comes no sooner than 99 ms. Later gaps are only bounded below by 90, because a firing that runs
// late leaves the gap after it short.
TEST_F(CnTimer, RestartedTimerFiresOneFullIntervalLaterThenEveryInterval) {
    mTimer.SetEnabled(true);
    ASSERT_TRUE(WaitFor([&] { return mFiredAt.size() >= 3; }, 2000));
    // 99 rather than 100 leaves one millisecond for rounding between the clock's start and the
    // timer's.
    EXPECT_GE(mFiredAt[0], 99);
    EXPECT_GE(mFiredAt[1] - mFiredAt[0], 90);
    EXPECT_GE(mFiredAt[2] - mFiredAt[1], 90);
}

TEST_F(CnTimer, EnablingAnEnabledTimerDoesNotRestartItsInterval) {
    // Long enough that a timer late by a busy machine still fires well before a restarted
    // one could: that fires no sooner than 1500 ms.
    mTimer.SetInterval(1000);
    mTimer.SetEnabled(true);
    Idle(500);
    mTimer.SetEnabled(true);
    ASSERT_TRUE(WaitFor([&] { return !mFiredAt.isEmpty(); }, 5000));
    // Had the second SetEnabled restarted the timer at 500 ms, its first firing could come no
    // sooner than 1500 ms.
    EXPECT_LT(mFiredAt[0], 1500);
}

// Enabled at 0, then disabled and enabled again at about 60 ms, a fresh interval ends no sooner
// than about 160 ms, where a kept one would end at about 100.
TEST_F(CnTimer, DisableAndEnableStartsAFreshInterval) {
    mTimer.SetEnabled(true);
    Idle(60);
    mTimer.SetEnabled(false);
    mTimer.SetEnabled(true);
    ASSERT_TRUE(WaitFor([&] { return !mFiredAt.isEmpty(); }, 2000));
    EXPECT_GE(mFiredAt[0], 159);
}

// Interval 20 with a repeat count of 2: the wait ends when the timer turns itself off. Idling
// another 100 ms, five more intervals, then shows no third event came.
TEST_F(CnTimer, RepeatCountDisablesAfterThatManyEvents) {
    mTimer.SetInterval(20);
    mTimer.SetRepeatCount(2);
    mTimer.SetEnabled(true);
    ASSERT_TRUE(WaitFor([&] { return !mTimer.Enabled(); }, 2000));
    Idle(100);
    EXPECT_EQ(mFiredAt.size(), 2);
}

// The timer is built disabled, and 250 ms is two and a half of its intervals.
TEST_F(CnTimer, DisabledTimerNeverFires) {
    Idle(250);
    EXPECT_TRUE(mFiredAt.isEmpty());
}

// IdleTurns returns how many turns it took. A loop that spun for 200 ms would count far more than
// 30.
TEST(EventLoop, WaitBlocksUntilItsDeadlineInsteadOfSpinning) {
    EXPECT_LE(IdleTurns(200, 20), 30);
}

TEST(EventLoop, WaitWakesForAnEventBeforeItsDeadline) {
    bool ran = false;
    QTimer::singleShot(10, [&] { ran = true; });
    QElapsedTimer t;
    t.start();
    while (!ran && t.elapsed() < 5000) PumpMessagesOrWait(5000);
    EXPECT_TRUE(ran);
    // A wait that ignored the event would have lasted to its deadline.
    EXPECT_LT(t.elapsed(), 4000);
}

TEST(EventLoop, WaitUntilADeadlineTakesAFewTurnsInsteadOfSpinning) {
    using TClock = std::chrono::steady_clock;
    // Deadlines from 1 ms to 100 ms; turns counts how many calls it takes to reach each one.
    for (const int ms : {1, 2, 3, 20, 100}) {
        const TClock::time_point due = TClock::now() + std::chrono::milliseconds(ms);
        int turns = 0;
        while (TClock::now() < due) {
            PumpMessagesOrWaitUntil(due);
            ++turns;
        }
        // One turn of the event loop, then the last millisecond slept: a spin would take
        // hundreds.
        EXPECT_LE(turns, 3) << ms << " ms";
    }
}

// The same as the wait with a timeout, but with a fixed deadline 5 s ahead instead.
TEST(EventLoop, WaitUntilADeadlineWakesForAnEventBeforeIt) {
    bool ran = false;
    QTimer::singleShot(10, [&] { ran = true; });
    const auto due = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    QElapsedTimer t;
    t.start();
    while (!ran && t.elapsed() < 5000) PumpMessagesOrWaitUntil(due);
    EXPECT_TRUE(ran);
    EXPECT_LT(t.elapsed(), 4000);
}

TEST(EventLoop, PendingWorkThatQueuesMoreIsDoneInOneCall) {
    // As a port's read queues its delivery: the second step is only posted by the first.
    QObject target;
    bool delivered = false;
    QMetaObject::invokeMethod(
        &target,
        [&] {
            QMetaObject::invokeMethod(
                &target, [&] { delivered = true; }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    // One call must run both the queued call and the second one it posts while running.
    PumpPendingMessages();
    EXPECT_TRUE(delivered);
}

TEST(EventLoop, PendingWorkThatNeverEndsStillReturns) {
    QObject target;
    int turns = 0;
    // The call posts itself again each time it runs, so there is always pending work.
    std::function<void()> again = [&] {
        ++turns;
        QMetaObject::invokeMethod(&target, again, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&target, again, Qt::QueuedConnection);
    PumpPendingMessages();
    // PumpPendingMessages must run the call again at least once and still return, after at most
    // ten runs.
    EXPECT_GE(turns, 2);
    EXPECT_LE(turns, 10);
    // The last repost is still queued. Its lambda refers to again and turns, which go out of scope
    // here, so it is dropped before a later test could run it.
    QCoreApplication::removePostedEvents(&target);
}
