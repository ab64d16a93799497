// SPDX-License-Identifier: Apache-2.0
// How a station's run ended, and the one rule of what each end means: whether the station
// failed, and the exit status of the command line whose run it was. How a failure or a
// device's end shows, on the board and in the line's table, is line_state's rule.
#pragma once

#include <QList>

#include "core/station/device_outcome.h"

// The command line's exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitStationFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitOpenFailed = 3;
constexpr int kExitInterrupted = 130;

enum class TStationEnd {
    AsAsked,       // its count reached, or stopped by its operator
    DeviceFailed,  // a device did not end as done, in a way that fails the station
    RunFailed,     // a station failure ended its run
    Interrupted,   // a signal stopped the program running it
    NotOpened,     // its port would not open at the start: nothing was sent
};

struct TEndRule {
    TStationEnd End;
    bool Fails;  // the station has failed
    int ExitStatus;
};

// Every end, from the lightest to the one that weighs most: a run's exit status is that of
// its heaviest end.
extern const QList<TEndRule> kEndRules;

const TEndRule& EndRuleOf(TStationEnd end);
// Whether a device that ended so fails its station. A station that waits for its port goes
// on after a device lost with it.
bool DeviceFailsStation(TDeviceResult result, bool waitsForPort);
// The exit status of a run whose stations ended so; kExitOk for none.
int ExitStatusOf(const QList<TStationEnd>& ends);
