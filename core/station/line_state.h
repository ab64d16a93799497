// SPDX-License-Identifier: Apache-2.0
// A station's state as the line sees it, one rule for every face that publishes it: what the
// engine last said, with the device that ended last kept in sight while the station waits
// for the next.
#pragma once

#include <QString>
#include <optional>

#include "core/database/state_publisher.h"
#include "core/station/station_failure.h"
#include "core/station/station_status.h"

enum class TLineState {
    Idle,
    Waiting,
    Burning,
    Done,
    TimedOut,
    Error,
    PortGone,
    PortBusy,
    LedgerWaiting
};

// The word the line's table and page know a state by.
QString LineStateWord(TLineState state);

// How a station shows while a failure of this kind holds it: a port that is not there or
// went away, a port another program holds, or an error.
TLineState FailureLineState(TFailureKind kind);
// How a station shows after a device that ended so; none for a device stopped, which leaves
// the station as it was.
std::optional<TLineState> DeviceLineState(TDeviceResult result);

// What the face knows beyond the engine's own status.
struct TLineFacts {
    bool Running = false;  // the station's thread runs
    // What ended its run, or keeps it from its port while it waits for it; with its words.
    std::optional<TFailureKind> Failure;
    QString FailureText;
    QString LedgerWait;  // why it waits for the ledger; empty: it does not
};

TLineState LineStateOf(const TStationStatus& status, const TLineFacts& facts);

// The row the line's table gets for a station.
TStationReport LineReportOf(const QString& station, const QString& adapter,
                            const TStationStatus& status, const TLineFacts& facts);
