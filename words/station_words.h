// SPDX-License-Identifier: Apache-2.0
// A station's failures in the words an operator reads, with what can be done about them.
#pragma once

#include <QString>

#include "core/station/station_failure.h"

QString FailureText(const TStationFailure& failure);
// A station's log line while it waits for a port that will not open.
QString PortWaitingText(const TStationFailure& failure);
