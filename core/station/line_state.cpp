// SPDX-License-Identifier: Apache-2.0
#include "core/station/line_state.h"

// Gives the word the table and page use for each state; a value outside the listed enumerators
// falls through to the empty string returned after the switch.
QString LineStateWord(TLineState state) {
    switch (state) {
        case TLineState::Idle:
            return "idle";
        case TLineState::Waiting:
            return "waiting";
        case TLineState::Burning:
            return "burning";
        case TLineState::Done:
            return "done";
        case TLineState::TimedOut:
            return "timed_out";
        case TLineState::Error:
            return "error";
        case TLineState::PortGone:
            return "port_gone";
        case TLineState::PortBusy:
            return "port_busy";
        case TLineState::LedgerWaiting:
            return "ledger_wait";
    }
    return {};
}

// PortMissing and PortGone both show as PortGone, PortBusy as PortBusy, and every other failure
// kind as Error.
TLineState FailureLineState(TFailureKind kind) {
    switch (kind) {
        case TFailureKind::PortMissing:
        case TFailureKind::PortGone:
            return TLineState::PortGone;
        case TFailureKind::PortBusy:
            return TLineState::PortBusy;
        default:
            return TLineState::Error;
    }
}

// A lost device shows as PortGone, since the port went with it; a stopped one gives nullopt so the
// caller keeps whatever the station showed before.
std::optional<TLineState> DeviceLineState(TDeviceResult result) {
    switch (result) {
        case TDeviceResult::Done:
            return TLineState::Done;
        case TDeviceResult::TimedOut:
            return TLineState::TimedOut;
        case TDeviceResult::Lost:
            return TLineState::PortGone;
        case TDeviceResult::Error:
            return TLineState::Error;
        case TDeviceResult::Stopped:
            return std::nullopt;
    }
    return std::nullopt;
}

// The checks run in a fixed order and the first that matches wins: a failure, then the engine's
// PortLost or LeftOver, then a stopped thread, then a ledger wait, then the engine state. For
// example, a running station in Waiting whose last device timed out shows TimedOut, but with a
// non-empty LedgerWait it shows LedgerWaiting instead.
TLineState LineStateOf(const TStationStatus& status, const TLineFacts& facts) {
    if (facts.Failure) return FailureLineState(*facts.Failure);
    if (status.State == TStationState::PortLost) return TLineState::PortGone;
    if (status.State == TStationState::LeftOver) return TLineState::Error;
    // A run that ended on a device that timed out shows it, as the board colours a stopped
    // station by its last device.
    if (!facts.Running)
        return status.Last && status.Last->Result == TDeviceResult::TimedOut ? TLineState::TimedOut
                                                                             : TLineState::Idle;
    // A ledger wait hides Burning and Waiting, but only while the thread runs and no failure holds
    // the station.
    if (!facts.LedgerWait.isEmpty()) return TLineState::LedgerWaiting;
    switch (status.State) {
        case TStationState::Burning:
            return TLineState::Burning;
        case TStationState::Waiting:
            // Between devices the last one's end stays in sight, so that a view that looks
            // once a second sees a time-out as well as a device done.
            if (status.Last && status.Last->Result == TDeviceResult::Done) return TLineState::Done;
            if (status.Last && status.Last->Result == TDeviceResult::TimedOut)
                return TLineState::TimedOut;
            return TLineState::Waiting;
        case TStationState::Idle:
            return TLineState::Waiting;  // opening its port, about to wait for a device
        // Any other engine state while the thread runs, such as Stopping or Stopped, shows as
        // Idle.
        default:
            return TLineState::Idle;
    }
}

TStationReport LineReportOf(const QString& station, const QString& adapter,
                            const TStationStatus& status, const TLineFacts& facts) {
    TStationReport r;
    r.Station = station;
    r.Adapter = adapter;
    const TLineState state = LineStateOf(status, facts);
    r.State = LineStateWord(state);
    // Block and Blocks are filled only while burning and otherwise keep their defaults, so a stale
    // count from the last device is never shown.
    if (state == TLineState::Burning) {
        r.Block = status.Block;
        r.Blocks = status.Blocks;
    }
    // Only one message is chosen, in this order: the failure's text, then the ledger wait's
    // reason, then the timed-out device's own message.
    if (facts.Failure)
        r.Message = facts.FailureText;
    else if (state == TLineState::LedgerWaiting)
        r.Message = facts.LedgerWait;
    else if (state == TLineState::TimedOut && status.Last)
        r.Message = status.Last->Message;
    r.Done = status.Devices;
    if (status.Last) {
        // Milliseconds from start to end turned into seconds; for example, 1500 ms gives 1.5.
        r.LastDurationS = double(status.Last->Started.msecsTo(status.Last->Ended)) / 1000.0;
        r.LastResends = status.Last->Resends;
    }
    return r;
}
