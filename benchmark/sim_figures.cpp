// SPDX-License-Identifier: Apache-2.0
#include "benchmark/sim_figures.h"

#include "benchmark/figures.h"
#include "sim/sim_process.h"

// A frame's gap runs from the previous frame's end time to this frame's start: a frame ending at
// 1,000 µs followed by one starting at 3,500 µs gives 2.5 ms.
QList<double> FrameGapsMs(TSimProcess& sim) {
    QList<double> gaps;
    qint64 prevEndUs = -1;
    for (const TSimEvent& e : sim.Events("frame")) {
        if (e.Kind == "stop") {
            prevEndUs = -1;
            continue;
        }
        if (prevEndUs >= 0) gaps.append(double(e.StartUs - prevEndUs) / 1000.0);
        // Clearing the end time after a device's last frame means the handshake before the next
        // device's first frame is never counted as a gap.
        prevEndUs = e.Kind == "last" ? -1 : e.TUs;
    }
    return gaps;
}

TStationGaps SummariseGaps(const QList<QList<double>>& gapsPerStation) {
    TStationGaps summary;
    QList<double> all;
    for (const QList<double>& gaps : gapsPerStation) {
        summary.WorstP99Ms = qMax(summary.WorstP99Ms, Percentile(gaps, 99));
        all += gaps;
    }
    summary.MedianMs = Median(all);
    return summary;
}
