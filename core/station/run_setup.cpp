#include "core/station/run_setup.h"

std::optional<TRunSetup> TRunSetup::Prepare(const QString& imagePath, const QString& recordPath,
                                            QString* error) {
    std::optional<TImageSnapshot> image = TImageSnapshot::Load(imagePath, error);
    if (!image) return std::nullopt;
    TRunSetup run;
    if (!recordPath.isEmpty() && !(run.mRecord = TDeviceRecordFile::Open(recordPath, error)))
        return std::nullopt;
    run.mImage = std::make_shared<const TImageSnapshot>(std::move(*image));
    return run;
}

TStationConfig TRunSetup::StationFor(const QString& port, TStationConfig settings) const {
    settings.Port = port;
    settings.Image = mImage;
    settings.Record = mRecord;
    return settings;
}

QList<TStationConfig> TRunSetup::StationsFor(const QStringList& ports,
                                             const TStationConfig& settings) const {
    QList<TStationConfig> stations;
    for (const QString& port : ports) stations.append(StationFor(port, settings));
    return stations;
}
