// SPDX-License-Identifier: Apache-2.0
#include "core/station/device_outcome.h"

// Each enumerator returns its own word, so the empty string after the switch is reached only by a
// value outside the enumeration, such as one cast from an integer.
QString StateWord(TStationState state) {
    switch (state) {
        case TStationState::Idle:
            return "idle";
        case TStationState::Waiting:
            return "waiting";
        case TStationState::Burning:
            return "burning";
        case TStationState::Stopping:
            return "stopping";
        case TStationState::Stopped:
            return "stopped";
        case TStationState::LeftOver:
            return "left_over";
        case TStationState::PortLost:
            return "port_lost";
    }
    return {};
}

QString ResultWord(TDeviceResult result) {
    switch (result) {
        case TDeviceResult::Done:
            return "done";
        case TDeviceResult::TimedOut:
            return "timed_out";
        case TDeviceResult::Stopped:
            return "stopped";
        case TDeviceResult::Lost:
            return "lost";
        case TDeviceResult::Error:
            return "error";
    }
    return {};
}

// The word with every underscore turned into a space, so LeftOver gives "left over" and PortLost
// "port lost". replace() changes the temporary that StateWord returned, not shared text.
QString StateText(TStationState state) {
    return StateWord(state).replace('_', ' ');
}

// The same for results: TimedOut becomes "timed out", and words without an underscore come back
// unchanged.
QString ResultText(TDeviceResult result) {
    return ResultWord(result).replace('_', ' ');
}
