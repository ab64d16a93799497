// SPDX-License-Identifier: Apache-2.0
// The status a station's row shows, and the one rule of how each report of its thread, or
// each thing the board does to it, changes that status.
#pragma once

#include <QString>

#include "core/station/device_outcome.h"
#include "core/station/station_failure.h"

enum class TRowStatus {
    Idle,
    Starting,
    Waiting,
    Burning,
    Done,
    TimedOut,
    Error,
    PortGone,
    PortBusy,
    Stopping,
    LedgerWaiting
};

QString RowStatusText(TRowStatus status);

// What may change a row's status.
struct TRowEvent {
    enum class TKind {
        Started,         // the board started the station's thread
        Opened,          // its port opened
        OpenFailed,      // its port would not open: Failure says why
        StateChanged,    // State
        DeviceFinished,  // a device ended: Result
        PortWaiting,     // it waits for its port, which will not open: Failure says why
        LedgerWaiting,   // it waits for the ledger
        LedgerBack,      // it no longer waits for the ledger
        Failed,          // Failure ended its run
        Stopping,        // the board asked it to stop
        Ended,           // its thread has ended
    };
    TKind Kind = TKind::Started;
    TStationState State = TStationState::Idle;
    TDeviceResult Result = TDeviceResult::Done;
    TFailureKind Failure = TFailureKind::PortUnusable;
};

TRowStatus RowStatusAfter(TRowStatus now, const TRowEvent& event);
