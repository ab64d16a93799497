// What every station of one run shares, taken once at its start: the image as it was then,
// and the device record file. The command line and the board start their runs through it.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "core/station/station_thread.h"

class TRunSetup {
  public:
    // Reads the image and opens the record file (an empty path: no records). Nullopt, with
    // `error` set, when either cannot be used; then nothing has been written.
    static std::optional<TRunSetup> Prepare(const QString& imagePath, const QString& recordPath,
                                            QString* error);

    // The configuration of the station on `port`: `settings` (baud, pace, count, waiting for
    // the port) with this run's image and record file.
    TStationConfig StationFor(const QString& port, TStationConfig settings) const;
    QList<TStationConfig> StationsFor(const QStringList& ports,
                                      const TStationConfig& settings) const;

    const TImageSnapshot& Image() const { return *mImage; }

  private:
    std::shared_ptr<const TImageSnapshot> mImage;
    std::shared_ptr<TDeviceRecordFile> mRecord;  // null: no records
};
