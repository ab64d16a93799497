// SPDX-License-Identifier: Apache-2.0
// What ended a station's run, or keeps it from its port: a kind, which each face words for
// its readers, with the detail the layer beneath gave (a path, the system's message) and the
// system's error code where there is one.
#pragma once

#include <QMetaType>
#include <QString>

enum class TFailureKind {
    PortMissing,       // the port is not there
    PortDenied,        // the user may not open the port
    PortBusy,          // another station or program holds the port
    PortUnusable,      // the port would not open, for another reason
    PortGone,          // the port went away during the run
    WriteFailed,       // the port is there, and a frame could not be written to it
    ImageChanged,      // the image file changed during the run
    RecordNotWritten,  // a device's row is not on disk
    LedgerNotNoted,    // the ledger could not note how a device ended
    FieldUsedUp,       // a field has no value left
    LedgerUnusable,    // the ledger could not be used
};

struct TStationFailure {
    TFailureKind Kind = TFailureKind::PortUnusable;
    // The system's words for SystemError, where it is set; else the path of a port found
    // missing or of an image changed, or the layer beneath's own words.
    QString Detail;
    int SystemError = 0;  // the system's error code; 0: none
};

// The kind of a port that would not open, by the system's error code.
TFailureKind OpenFailureKind(int systemError);

Q_DECLARE_METATYPE(TStationFailure)
