// SPDX-License-Identifier: Apache-2.0
#include "core/station/station_failure.h"

#include <cerrno>

// Codes not listed, 0 among them, fall to PortUnusable; ENOENT, ENODEV and ENXIO all mean the
// port's node is absent, so PortMissing.
TFailureKind OpenFailureKind(int systemError) {
    switch (systemError) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return TFailureKind::PortMissing;
        case EACCES:
        case EPERM:
            return TFailureKind::PortDenied;
        case EBUSY:
            return TFailureKind::PortBusy;
        default:
            return TFailureKind::PortUnusable;
    }
}
