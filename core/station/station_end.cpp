// SPDX-License-Identifier: Apache-2.0
#include "core/station/station_end.h"

// The order is the weight: ExitStatusOf takes the status at the highest index met, so ends
// {Interrupted, NotOpened}, weights 3 and 4, exit with 3, not 130.
const QList<TEndRule> kEndRules = {
    {TStationEnd::AsAsked, false, kExitOk},
    {TStationEnd::DeviceFailed, true, kExitStationFailed},
    {TStationEnd::RunFailed, true, kExitStationFailed},
    {TStationEnd::Interrupted, false, kExitInterrupted},
    {TStationEnd::NotOpened, true, kExitOpenFailed},
};

namespace {

// An end missing from the table weighs 0, as AsAsked does.
int WeightOf(TStationEnd end) {
    for (int i = 0; i < kEndRules.size(); ++i)
        if (kEndRules[i].End == end) return i;
    return 0;
}

}  // namespace

const TEndRule& EndRuleOf(TStationEnd end) {
    return kEndRules[WeightOf(end)];
}

bool DeviceFailsStation(TDeviceResult result, bool waitsForPort) {
    switch (result) {
        case TDeviceResult::Done:
        case TDeviceResult::Stopped:
            return false;
        case TDeviceResult::Lost:
            // A lost device fails only a station that does not wait for its port.
            return !waitsForPort;
        case TDeviceResult::TimedOut:
        case TDeviceResult::Error:
            return true;
    }
    // A value outside the listed results fails the station.
    return true;
}

int ExitStatusOf(const QList<TStationEnd>& ends) {
    int heaviest = 0;
    for (TStationEnd end : ends) heaviest = qMax(heaviest, WeightOf(end));
    return kEndRules[heaviest].ExitStatus;
}
