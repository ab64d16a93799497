// SPDX-License-Identifier: Apache-2.0
// Figures read from a simulator's trace, for every section that burns against simulators.
#pragma once

#include <QList>

class TSimProcess;

// End of a frame to the start of the next at one simulator, within each device: the gap from
// a device's last frame to the next device's first holds a handshake, and stop frames close
// the run.
QList<double> FrameGapsMs(TSimProcess& sim);

// Frame gaps of many stations at once: the worst station's 99th percentile, and the median
// of every gap.
struct TStationGaps {
    double WorstP99Ms = -1;
    double MedianMs = 0;
};
TStationGaps SummariseGaps(const QList<QList<double>>& gapsPerStation);
