#include "core/station/run_setup.h"

std::optional<TRunSetup> TRunSetup::Prepare(const TRunPlan& plan, QString* error) {
    std::optional<TImageSnapshot> image = TImageSnapshot::Load(plan.Image, error);
    if (!image) return std::nullopt;
    TRunSetup run;
    QStringList fieldNames;
    if (!plan.Fields.isEmpty()) {
        for (const TFieldDef& f : plan.Fields) fieldNames.append(f.Name);
        // A field's column must not be taken for another in the records and events.
        QList<QByteArray> taken = DeviceRecordHeader().trimmed().split(',');
        taken << "blocks_acked"
              << "time"
              << "event";
        for (const QString& name : fieldNames)
            if (taken.contains(name.toUtf8())) {
                *error = QString("a field cannot be named %1, as a record's column is").arg(name);
                return std::nullopt;
            }
        run.mIdentity = TRunIdentity::Make(plan.Fields, plan.Ledger, image->Bytes.size(), error);
        if (!run.mIdentity) return std::nullopt;
    }
    if (!plan.Record.isEmpty() &&
        !(run.mRecord = TDeviceRecordFile::Open(plan.Record, error, fieldNames)))
        return std::nullopt;
    run.mImage = std::make_shared<const TImageSnapshot>(std::move(*image));
    return run;
}

TStationConfig TRunSetup::StationFor(const QString& port, TStationConfig settings) const {
    settings.Port = port;
    settings.Image = mImage;
    settings.Record = mRecord;
    settings.Identity = mIdentity;
    return settings;
}

QList<TStationConfig> TRunSetup::StationsFor(const QStringList& ports,
                                             const TStationConfig& settings) const {
    QList<TStationConfig> stations;
    for (const QString& port : ports) stations.append(StationFor(port, settings));
    return stations;
}
