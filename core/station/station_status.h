// SPDX-License-Identifier: Apache-2.0
// What a station has reported of itself, kept in one place for whatever shows it: a row of
// the board, a live line of the command line. Each face feeds it the station's signals.
#pragma once

#include <QDateTime>
#include <optional>

#include "core/station/device_outcome.h"

struct TStationStatus {
    TStationState State = TStationState::Idle;
    qint32 Devices = 0;  // done since the status was made
    qint32 Flow = 0;     // the station's count after its latest device done in this run
    qint32 Block = 0;    // acknowledged, of Blocks, in the burn that goes on
    qint32 Blocks = 0;
    qint32 Resends = 0;
    std::optional<TDeviceOutcome> Last;  // the latest device, however it ended
    QDateTime LastDone;                  // when the latest device done ended

    // A new run of the station: nothing of the last run's progress, the totals kept.
    void Restart();
    void StateChanged(TStationState state);
    void BurnBegun(qint32 blocks);
    // Only a burn that goes on shows progress: the stop path's reset of the bar is not
    // progress. False when the report was not taken.
    bool Progress(qint32 block, qint32 blocks, qint32 resends);
    void DeviceFinished(const TDeviceOutcome& outcome);
};
