// SPDX-License-Identifier: Apache-2.0
// The rule by which a station's reports change its row on the board.
#include "board/row_status.h"

#include <gtest/gtest.h>

#include "support/named_case.h"

namespace {

using K = TRowEvent::TKind;
using R = TRowStatus;

// Builds a StateChanged event that carries only the station's new state, for the cases where the
// station's own state machine moves the row.
TRowEvent State(TStationState state) {
    TRowEvent e{K::StateChanged};
    e.State = state;
    return e;
}

// Builds a DeviceFinished event carrying one device's outcome; the cases show that Done, TimedOut,
// Lost and Error each move a Burning row, while Done and Stopped leave a Stopping row as it is.
TRowEvent Device(TDeviceResult result) {
    TRowEvent e{K::DeviceFinished};
    e.Result = result;
    return e;
}

// One helper serves OpenFailed, PortWaiting and Failed because the same failure kind is read with
// its event kind: PortBusy after OpenFailed gives PortBusy, but PortDenied after OpenFailed gives
// Error.
TRowEvent Failure(K kind, TFailureKind failure) {
    TRowEvent e{kind};
    e.Failure = failure;
    return e;
}

// One row of the table: the status before, the event applied to it, and the status expected after;
// Name labels the instantiated test through RowName().
struct TRowCase {
    const char* Name;
    TRowStatus Now;
    TRowEvent Event;
    TRowStatus After;
};

class RowStatus : public ::testing::TestWithParam<TRowCase> {};

// Both sides are compared as RowStatusText, so a failure prints the texts the operator would see
// rather than enum numbers.
TEST_P(RowStatus, FollowsTheStationsReports) {
    EXPECT_EQ(RowStatusText(RowStatusAfter(GetParam().Now, GetParam().Event)),
              RowStatusText(GetParam().After));
}

// A Stopping row ignores Opened, Burning and a device's Done or Stopped, so only Ended takes it
// back to Idle. Ended also turns Done into Idle, but it keeps Error, TimedOut and PortBusy, so the
// row still shows why the station ended. LedgerBack only returns a LedgerWaiting row to Waiting
// and leaves any other status, such as Done.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowStatus,
    ::testing::Values(
        TRowCase{"StartedOpensThePort", R::Idle, {K::Started}, R::Starting},
        TRowCase{"OpenedWaitsForADevice", R::Starting, {K::Opened}, R::Waiting},
        TRowCase{"OpenedWhileStoppingStaysStopping", R::Stopping, {K::Opened}, R::Stopping},
        TRowCase{"APortAnotherProgramHoldsIsBusy", R::Starting,
                 Failure(K::OpenFailed, TFailureKind::PortBusy), R::PortBusy},
        TRowCase{"APortItMayNotOpenIsAnError", R::Starting,
                 Failure(K::OpenFailed, TFailureKind::PortDenied), R::Error},
        TRowCase{"WaitingForAPortThatIsNotThere", R::Waiting,
                 Failure(K::PortWaiting, TFailureKind::PortMissing), R::PortGone},
        TRowCase{"WaitingForAPortThatCameBackHeld", R::PortGone,
                 Failure(K::PortWaiting, TFailureKind::PortBusy), R::PortBusy},
        TRowCase{"BackFromBusyToWaiting", R::PortBusy, State(TStationState::Waiting), R::Waiting},
        TRowCase{"ADeviceDoneStaysWhileWaiting", R::Done, State(TStationState::Waiting), R::Done},
        TRowCase{"BurningAfterDone", R::Done, State(TStationState::Burning), R::Burning},
        TRowCase{"BurningWhileStoppingStaysStopping", R::Stopping, State(TStationState::Burning),
                 R::Stopping},
        TRowCase{"PortLost", R::Burning, State(TStationState::PortLost), R::PortGone},
        TRowCase{"LeftOverIsAnError", R::Burning, State(TStationState::LeftOver), R::Error},
        TRowCase{"DeviceDone", R::Burning, Device(TDeviceResult::Done), R::Done},
        TRowCase{"DeviceDoneWhileStopping", R::Stopping, Device(TDeviceResult::Done), R::Stopping},
        TRowCase{"DeviceTimedOut", R::Burning, Device(TDeviceResult::TimedOut), R::TimedOut},
        TRowCase{"DeviceLost", R::Burning, Device(TDeviceResult::Lost), R::PortGone},
        TRowCase{"DeviceError", R::Burning, Device(TDeviceResult::Error), R::Error},
        TRowCase{"DeviceStoppedLeavesTheRow", R::Stopping, Device(TDeviceResult::Stopped),
                 R::Stopping},
        TRowCase{"LedgerWaiting", R::Waiting, {K::LedgerWaiting}, R::LedgerWaiting},
        TRowCase{"LedgerBack", R::LedgerWaiting, {K::LedgerBack}, R::Waiting},
        TRowCase{"LedgerBackLeavesAnotherStatus", R::Done, {K::LedgerBack}, R::Done},
        TRowCase{"AWriteFailureIsAnError", R::Burning,
                 Failure(K::Failed, TFailureKind::WriteFailed), R::Error},
        TRowCase{"AFailureAfterALostPortKeepsItGone", R::PortGone,
                 Failure(K::Failed, TFailureKind::LedgerNotNoted), R::PortGone},
        TRowCase{"AFieldUsedUpIsAnError", R::Waiting, Failure(K::Failed, TFailureKind::FieldUsedUp),
                 R::Error},
        TRowCase{"StopAsked", R::Burning, {K::Stopping}, R::Stopping},
        TRowCase{"EndedAsAskedIsIdle", R::Stopping, {K::Ended}, R::Idle},
        TRowCase{"EndedAfterTheLastDeviceIsIdle", R::Done, {K::Ended}, R::Idle},
        TRowCase{"EndedOnAnErrorKeepsIt", R::Error, {K::Ended}, R::Error},
        TRowCase{"EndedOnATimeOutKeepsIt", R::TimedOut, {K::Ended}, R::TimedOut},
        TRowCase{"EndedWithItsPortBusyKeepsIt", R::PortBusy, {K::Ended}, R::PortBusy}),
    RowName());

}  // namespace
