// SPDX-License-Identifier: Apache-2.0
// The simulator waits in poll, never in a spinning loop, whatever the line is doing.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <functional>

#include "core/base/event_loop.h"
#include "sim_fixture.h"
#include "support/named_case.h"

namespace {

// Rows here live in this unnamed namespace, where gtest looks for their printer.
using ::operator<<;

constexpr int kWindowMs = 500;
// A loop that blocks wakes for what the line and its deadlines bring: in these cases a few
// hundred times over the whole test. One that spins wakes tens of thousands of times in the
// window, however busy the machine or slow the build.
constexpr qint64 kMaxTurns = 5000;

struct TQuietCase {
    std::string Name;
    QStringList Args;
    std::function<void(TToolLine&)> Before;  // what the tool does before the measurement
};

const TQuietCase kQuietCases[] = {
    {"AfterTheToolClosedItsEnd",
     {},
     [](TToolLine& line) {
         line.Write("\x5A");
         line.Read(1);
         line.Close();
     }},
    {"NoiseThatNobodyReads", {"--noise", "5000"}, [](TToolLine&) {}},
    {"PacedReadingOfAWriteBacklog",
     {"--baud", "9600", "--noise", "100"},
     [](TToolLine& line) { line.Write(QByteArray(64 * 1024, '\0'), 0); }},
    {"DelayedAcksPending",
     {"--ack-delay", "2000"},
     [](TToolLine& line) {
         line.Write("\x5A");
         line.Read(1);
         line.Write(QByteArray::fromHex("F1F108004000") + QByteArray(2052, '\0') +
                    QByteArray::fromHex("0D0A"));
     }},
};

class SimNoSpin : public SimProcessTest, public ::testing::WithParamInterface<TQuietCase> {};

TEST_P(SimNoSpin, WakesOnlyForWhatTheLineBringsWhileItWaits) {
    ASSERT_NO_FATAL_FAILURE(StartSim(GetParam().Args));
    GetParam().Before(*Line);
    // A window to wait through, not a wait for something to happen.
    QDeadlineTimer window(kWindowMs);
    while (!window.hasExpired()) PumpMessagesOrWait(int(window.remainingTime()));
    ASSERT_TRUE(Sim.Running());
    ASSERT_TRUE(Sim.Stop());
    const QList<TSimEvent> end = Sim.Events("loop_end");
    ASSERT_EQ(end.size(), 1);
    EXPECT_LT(end[0].N, kMaxTurns);
}

INSTANTIATE_TEST_SUITE_P(Lines, SimNoSpin, ::testing::ValuesIn(kQuietCases), RowName());

}  // namespace
