// SPDX-License-Identifier: Apache-2.0
// vardo-burn's command line: what it asks for, or the one-line reason it cannot be run.
#pragma once

#include <QString>
#include <QStringList>

#include "core/identity/field.h"
#include "core/station/station.h"
#include "core/station/station_end.h"

constexpr int kDefaultBaud = 57600;

struct TBurnOptions {
    QString Image;
    QStringList Ports;  // as given
    qint32 Count = 0;   // 0: until interrupted
    TPaceMode Pace = TPaceMode::Fixed;
    int Baud = kDefaultBaud;
    QString Record;           // the device record file; empty: none
    QList<TFieldDef> Fields;  // each device's identity; none: the image as it is
    QString Ledger;           // where the fields' values are issued from: a file or a database
    QString Database;         // where the records go too; empty: the record file only
    QString Bench;            // names this bench in the database; default the host name
    int Lease = 0;            // values a database ledger takes ahead; 0: one device's worth
    bool InitDatabase = false;
    bool Deliver = false;
    bool WaitForPort = false;
    bool Json = false;
    bool List = false;
    bool Help = false;
    bool Version = false;
};

struct TParsedBurnOptions {
    TBurnOptions Options;
    QString Error;  // empty when the command line is good
};

// `arguments` includes the program name first, as QCoreApplication::arguments() gives it.
TParsedBurnOptions ParseBurnOptions(const QStringList& arguments);

QString BurnUsage();
