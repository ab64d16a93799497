// SPDX-License-Identifier: Apache-2.0
#include "board/row_status.h"

#include "core/station/line_state.h"

namespace {

using TKind = TRowEvent::TKind;

// The board colours a row as the line's table shows the station.
TRowStatus RowStatusOf(TLineState state) {
    // Each line state maps to the status of the same name; a value outside the enum falls through
    // to Error.
    switch (state) {
        case TLineState::Idle:
            return TRowStatus::Idle;
        case TLineState::Waiting:
            return TRowStatus::Waiting;
        case TLineState::Burning:
            return TRowStatus::Burning;
        case TLineState::Done:
            return TRowStatus::Done;
        case TLineState::TimedOut:
            return TRowStatus::TimedOut;
        case TLineState::Error:
            return TRowStatus::Error;
        case TLineState::PortGone:
            return TRowStatus::PortGone;
        case TLineState::PortBusy:
            return TRowStatus::PortBusy;
        case TLineState::LedgerWaiting:
            return TRowStatus::LedgerWaiting;
    }
    return TRowStatus::Error;
}

// A report of the thread's state moves the row, but a pending stop keeps Stopping through Waiting
// and Burning; states with no case leave the row as it is.
TRowStatus AfterState(TRowStatus now, TStationState state) {
    switch (state) {
        case TStationState::Waiting:
            // A device done stays green while the station waits for the next one.
            return now == TRowStatus::Done || now == TRowStatus::Stopping ? now
                                                                          : TRowStatus::Waiting;
        case TStationState::Burning:
            return now == TRowStatus::Stopping ? now : TRowStatus::Burning;
        case TStationState::PortLost:
            return TRowStatus::PortGone;
        case TStationState::LeftOver:
            return TRowStatus::Error;
        default:
            return now;
    }
}

}  // namespace

// A value outside the enum gives an empty string.
QString RowStatusText(TRowStatus status) {
    switch (status) {
        case TRowStatus::Idle:
            return "idle";
        case TRowStatus::Starting:
            return "opening the port";
        case TRowStatus::Waiting:
            return "waiting for a device";
        case TRowStatus::Burning:
            return "burning";
        case TRowStatus::Done:
            return "done";
        case TRowStatus::TimedOut:
            return "timed out";
        case TRowStatus::Error:
            return "error";
        case TRowStatus::PortGone:
            return "port gone";
        case TRowStatus::PortBusy:
            return "port busy";
        case TRowStatus::Stopping:
            return "stopping";
        case TRowStatus::LedgerWaiting:
            return "waiting for the ledger";
    }
    return {};
}

// Next status from the current one and one event, with no other input; e.g. Started gives
// Starting, Opened gives Waiting, StateChanged Burning gives Burning, DeviceFinished Done gives
// Done, and Ended gives Idle.
TRowStatus RowStatusAfter(TRowStatus now, const TRowEvent& event) {
    switch (event.Kind) {
        case TKind::Started:
            return TRowStatus::Starting;
        case TKind::Opened:
            // Opened only moves a row that is still Starting, so a failure or stop already shown
            // stays.
            return now == TRowStatus::Starting ? TRowStatus::Waiting : now;
        case TKind::OpenFailed:
        case TKind::PortWaiting:
            return RowStatusOf(FailureLineState(event.Failure));
        case TKind::StateChanged:
            return AfterState(now, event.State);
        case TKind::DeviceFinished: {
            const std::optional<TLineState> shown = DeviceLineState(event.Result);
            // A result with no line state leaves the row unchanged, and so does a device finishing
            // well while the station stops, so that Stopping stays in sight.
            if (!shown || (*shown == TLineState::Done && now == TRowStatus::Stopping)) return now;
            return RowStatusOf(*shown);
        }
        case TKind::LedgerWaiting:
            return TRowStatus::LedgerWaiting;
        case TKind::LedgerBack:
            // Only a row that waits for the ledger goes back to Waiting; any other status is kept.
            return now == TRowStatus::LedgerWaiting ? TRowStatus::Waiting : now;
        case TKind::Failed:
            // A lost port has said so through its state; what else ends that run is its sequel.
            return now == TRowStatus::PortGone ? now : RowStatusOf(FailureLineState(event.Failure));
        case TKind::Stopping:
            return TRowStatus::Stopping;
        case TKind::Ended:
            // What ended it stays on the row; a station stopped as asked is idle again.
            switch (now) {
                case TRowStatus::Stopping:
                case TRowStatus::Waiting:
                case TRowStatus::Done:
                case TRowStatus::Burning:
                case TRowStatus::Starting:
                case TRowStatus::LedgerWaiting:
                    return TRowStatus::Idle;
                default:
                    return now;
            }
    }
    return now;
}
