// SPDX-License-Identifier: Apache-2.0
#include "core/station/station_status.h"

// Devices, Last and LastDone survive; Flow goes to 0 until the new run's first device done.
void TStationStatus::Restart() {
    State = TStationState::Idle;
    Flow = 0;
    Block = 0;
    Blocks = 0;
    Resends = 0;
}

void TStationStatus::StateChanged(TStationState state) {
    State = state;
    // A new burn starts its bar at 0 before BurnBegun gives the count.
    if (state == TStationState::Burning) Block = 0;
}

void TStationStatus::BurnBegun(qint32 blocks) {
    Blocks = blocks;
    Block = 0;
    Resends = 0;
}

bool TStationStatus::Progress(qint32 block, qint32 blocks, qint32 resends) {
    if (State != TStationState::Burning) return false;
    Block = block;
    Blocks = blocks;
    Resends = resends;
    return true;
}

void TStationStatus::DeviceFinished(const TDeviceOutcome& outcome) {
    Last = outcome;
    // Every outcome becomes Last; only a done one counts and moves Flow and LastDone.
    if (outcome.Result != TDeviceResult::Done) return;
    ++Devices;
    Flow = outcome.Flow;
    LastDone = outcome.Ended;
}
