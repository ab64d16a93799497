// What every station of one run shares, taken once at its start: the image as it was then,
// and the device record file. The command line and the board start their runs through it.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "core/station/station_thread.h"

// What a run is asked to use.
struct TRunPlan {
    QString Image;
    QString Record;           // empty: no records
    QList<TFieldDef> Fields;  // none: every device gets the image's own bytes
    QString Ledger;           // where the fields' values are issued from
};

class TRunSetup {
  public:
    // Reads the image, checks the fields against it and opens their ledger, then opens the
    // record file. Nullopt, with `error` set, when any of them cannot be used; then no record
    // file has been made and no value issued.
    static std::optional<TRunSetup> Prepare(const TRunPlan& plan, QString* error);

    // The configuration of the station on `port`: `settings` (baud, pace, count, waiting for
    // the port) with this run's image and record file.
    TStationConfig StationFor(const QString& port, TStationConfig settings) const;
    QList<TStationConfig> StationsFor(const QStringList& ports,
                                      const TStationConfig& settings) const;

    const TImageSnapshot& Image() const { return *mImage; }

  private:
    std::shared_ptr<const TImageSnapshot> mImage;
    std::shared_ptr<TDeviceRecordFile> mRecord;  // null: no records
    std::shared_ptr<TRunIdentity> mIdentity;     // null: no fields
};
