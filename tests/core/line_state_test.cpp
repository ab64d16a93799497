// SPDX-License-Identifier: Apache-2.0
// The one rule by which a station's state reaches the line's table.
#include "core/station/line_state.h"

#include <gtest/gtest.h>

namespace {

// Engine is the state the station reports. Last is the result of the last finished device, if any.
// Facts is what the line knows of its run. Word is the text expected on the line's table.
struct TLineCase {
    const char* Name;
    TStationState Engine;
    std::optional<TDeviceResult> Last;
    TLineFacts Facts;
    const char* Word;
};

class LineState : public ::testing::TestWithParam<TLineCase> {};

// StateChanged comes before DeviceFinished, the order a station reports them in. Only rows with a
// Last call DeviceFinished.
TEST_P(LineState, IsTheWordTheLineShows) {
    TStationStatus status;
    status.StateChanged(GetParam().Engine);
    if (GetParam().Last) {
        TDeviceOutcome last;
        last.Result = *GetParam().Last;
        status.DeviceFinished(last);
    }
    EXPECT_EQ(LineStateWord(LineStateOf(status, GetParam().Facts)), GetParam().Word);
}

// A running line with no failure kind and both texts empty.
const TLineFacts kRunning{true, std::nullopt, {}, {}};

// Done and timed_out outlast the device while the station waits, but a stopped device reads as
// waiting. A failure kind picks the word: PortMissing and PortGone give port_gone, PortBusy gives
// port_busy, and the other kinds shown give error. With the fourth text set, a waiting station
// shows ledger_wait even after a done device. A stopped line with no failure shows idle unless its
// last device timed out.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineState,
    ::testing::Values(
        TLineCase{"NotRunning", TStationState::Idle, {}, {}, "idle"},
        TLineCase{"Opening", TStationState::Idle, {}, kRunning, "waiting"},
        TLineCase{"WaitingForTheFirst", TStationState::Waiting, {}, kRunning, "waiting"},
        TLineCase{"Burning", TStationState::Burning, TDeviceResult::Done, kRunning, "burning"},
        TLineCase{"DoneStaysWhileWaiting", TStationState::Waiting, TDeviceResult::Done, kRunning,
                  "done"},
        TLineCase{"TimedOutStaysWhileWaiting", TStationState::Waiting, TDeviceResult::TimedOut,
                  kRunning, "timed_out"},
        TLineCase{"StoppedDeviceIsWaiting", TStationState::Waiting, TDeviceResult::Stopped,
                  kRunning, "waiting"},
        TLineCase{"LedgerWait",
                  TStationState::Waiting,
                  TDeviceResult::Done,
                  {true, std::nullopt, {}, "away"},
                  "ledger_wait"},
        TLineCase{"PortLost", TStationState::PortLost, {}, kRunning, "port_gone"},
        TLineCase{"WaitingForItsPort",
                  TStationState::Waiting,
                  {},
                  {true, TFailureKind::PortMissing, "gone", {}},
                  "port_gone"},
        TLineCase{"WaitingForAPortAnotherProgramHolds",
                  TStationState::Waiting,
                  {},
                  {true, TFailureKind::PortBusy, "busy", {}},
                  "port_busy"},
        TLineCase{"WaitingForAPortItMayNotOpen",
                  TStationState::Waiting,
                  {},
                  {true, TFailureKind::PortDenied, "denied", {}},
                  "error"},
        TLineCase{"FailedAndEnded",
                  TStationState::Stopped,
                  {},
                  {false, TFailureKind::WriteFailed, "write", {}},
                  "error"},
        TLineCase{"EndedWithItsPortGone",
                  TStationState::Stopped,
                  TDeviceResult::Done,
                  {false, TFailureKind::PortGone, "gone", {}},
                  "port_gone"},
        TLineCase{"AFieldUsedUpIsAnError",
                  TStationState::Stopped,
                  TDeviceResult::Done,
                  {false, TFailureKind::FieldUsedUp, "used up", {}},
                  "error"},
        TLineCase{"LeftOver", TStationState::LeftOver, {}, kRunning, "error"},
        TLineCase{"StoppedAsAsked", TStationState::Stopped, TDeviceResult::Done, {}, "idle"},
        TLineCase{
            "EndedOnATimeOut", TStationState::Stopped, TDeviceResult::TimedOut, {}, "timed_out"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The duration is 3500 ms minus 1000 ms, which is 2.5 s. Done stays 0 because the only finished
// device timed out.
TEST(LineReport, CarriesTheLastDeviceAndWhatEndedTheRun) {
    TStationStatus status;
    status.StateChanged(TStationState::Waiting);
    TDeviceOutcome last;
    last.Result = TDeviceResult::TimedOut;
    last.Message = "no answer to block 3";
    last.Started = QDateTime::fromMSecsSinceEpoch(1000);
    last.Ended = QDateTime::fromMSecsSinceEpoch(3500);
    last.Resends = 4;
    status.DeviceFinished(last);
    const TStationReport r = LineReportOf("/dev/ttyUSB0", "FTDI", status, kRunning);
    EXPECT_EQ(r.State, "timed_out");
    EXPECT_EQ(r.Message, "no answer to block 3");
    EXPECT_DOUBLE_EQ(r.LastDurationS, 2.5);
    EXPECT_EQ(r.LastResends, 4);
    EXPECT_EQ(r.Done, 0);
    // When the facts carry a failure message, the report's Message is that text, not the last
    // device's.
    EXPECT_EQ(LineReportOf("p", "", status, {false, TFailureKind::PortGone, "the port is gone", {}})
                  .Message,
              "the port is gone");
}

}  // namespace
