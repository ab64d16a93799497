// SPDX-License-Identifier: Apache-2.0
// A station's state as the line sees it, one rule for every face that publishes it: what the
// engine last said, with the device that ended last kept in sight while the station waits
// for the next.
#pragma once

#include <QString>

#include "core/database/state_publisher.h"
#include "core/station/station_status.h"

enum class TLineState { Idle, Waiting, Burning, Done, TimedOut, Error, PortGone, LedgerWaiting };

// The word the line's table and page know a state by.
QString LineStateWord(TLineState state);

// What the face knows beyond the engine's own status.
struct TLineFacts {
    bool Running = false;   // the station's thread runs
    bool PortGone = false;  // its port went away (it may wait for it)
    QString Failure;        // what ended its run, when it did not end as asked
    QString LedgerWait;     // why it waits for the ledger; empty: it does not
};

TLineState LineStateOf(const TStationStatus& status, const TLineFacts& facts);

// The row the line's table gets for a station.
TStationReport LineReportOf(const QString& station, const QString& adapter,
                            const TStationStatus& status, const TLineFacts& facts);
