// SPDX-License-Identifier: Apache-2.0
#include "words/station_words.h"

QString FailureText(const TStationFailure& failure) {
    const QString& detail = failure.Detail;
    switch (failure.Kind) {
        // Example: with Detail "/dev/ttyUSB3" and no SystemError, the text is "/dev/ttyUSB3 is not
        // there".
        case TFailureKind::PortMissing:
            // Found missing by a look, it names its path; refused by the system, its words.
            return failure.SystemError ? detail : QString("%1 is not there").arg(detail);
        case TFailureKind::PortDenied:
            // The advice follows the detail, so the port's own words come first.
            return detail +
                   " (the user must be in the group dialout: sudo adduser $USER dialout, "
                   "then log in again)";
        case TFailureKind::PortBusy:
            return detail + " (another station or program has it open)";
        case TFailureKind::PortGone:
            return QString("the port went away (%1)").arg(detail);
        case TFailureKind::ImageChanged:
            return QString("the image %1 changed during the run").arg(detail);
        // These kinds carry their full operator text in Detail and are shown as they are.
        case TFailureKind::PortUnusable:
        case TFailureKind::WriteFailed:
        case TFailureKind::RecordNotWritten:
        case TFailureKind::LedgerNotNoted:
        case TFailureKind::FieldUsedUp:
        case TFailureKind::LedgerUnusable:
            return detail;
    }
    // A Kind matched by none of the cases above falls back to the bare detail.
    return detail;
}

QString PortWaitingText(const TStationFailure& failure) {
    // Example: a busy port with detail "/dev/ttyS0" reads "waiting for the port: /dev/ttyS0
    // (another station or program has it open)".
    return "waiting for the port: " + FailureText(failure);
}
