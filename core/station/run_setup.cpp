#include "core/station/run_setup.h"

#include "core/database/database.h"
#include "core/database/database_ledger.h"
#include "core/identity/ledger.h"

namespace {

// The tables and rights of a database the run is to use. False, with `error` set, when it
// refuses; one that is away adds a warning.
bool CheckDatabase(const TDatabaseAddress& address, bool ledger, const QString& what,
                   QStringList& warnings, QString* error) {
    TDbError dbError;
    if (DbCheckSchema(address, ledger, &dbError)) return true;
    if (!dbError.Away()) {
        *error = QString("the database %1: %2").arg(address.Given, dbError.Message);
        return false;
    }
    warnings << QString("the database %1 cannot be reached now (%2); %3")
                    .arg(address.Given, dbError.Message, what);
    return true;
}

std::shared_ptr<TValueLedger> OpenLedger(const TRunPlan& plan, QStringList& warnings,
                                         QString* error) {
    if (plan.Ledger.isEmpty()) {
        *error = "fields need a ledger to issue their values from (--ledger FILE or URL)";
        return nullptr;
    }
    if (!IsDatabaseAddress(plan.Ledger)) {
        if (plan.Lease > 0) {
            *error = "a lease is taken from a ledger in a database, not from a file";
            return nullptr;
        }
        return TLedger::Open(plan.Ledger, error);
    }
    const std::optional<TDatabaseAddress> address = ParseDatabaseAddress(plan.Ledger, error);
    if (!address) return nullptr;
    if (plan.Record.isEmpty()) {
        *error =
            "a ledger in a database keeps its lease journal beside the record file: "
            "give a record file";
        return nullptr;
    }
    if (!CheckDatabase(*address, true, "the ledger's values are drawn when it is back", warnings,
                       error))
        return nullptr;
    return TDatabaseLedger::Open(*address, plan.Bench, TRunSetup::LeaseJournalOf(plan.Record),
                                 plan.Lease, error);
}

}  // namespace

std::optional<TRunSetup> TRunSetup::Prepare(const TRunPlan& plan, QString* error) {
    std::optional<TImageSnapshot> image = TImageSnapshot::Load(plan.Image, error);
    if (!image) return std::nullopt;
    TRunSetup run;
    run.mBench = plan.Bench;
    std::optional<TDatabaseAddress> database;
    if (!plan.Database.isEmpty()) {
        if (!(database = ParseDatabaseAddress(plan.Database, error))) return std::nullopt;
        if (plan.Record.isEmpty()) {
            *error =
                "records go to a database through the record file, where they wait while "
                "it is away: give a record file";
            return std::nullopt;
        }
    }
    if (plan.Lease > 0 && plan.Fields.isEmpty()) {
        *error = "a lease is of the fields' values: give fields";
        return std::nullopt;
    }
    if (database &&
        !CheckDatabase(*database, false, "device rows wait in the record file until it is back",
                       run.mWarnings, error))
        return std::nullopt;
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
        std::shared_ptr<TValueLedger> ledger = OpenLedger(plan, run.mWarnings, error);
        if (!ledger) return std::nullopt;
        QString warning;
        run.mIdentity =
            TRunIdentity::Make(plan.Fields, ledger, image->Bytes.size(), error, &warning);
        if (!run.mIdentity) return std::nullopt;
        if (!warning.isEmpty()) run.mWarnings << warning;
    }
    if (!plan.Record.isEmpty() &&
        !(run.mRecord = TDeviceRecordFile::Open(plan.Record, error, fieldNames)))
        return std::nullopt;
    if (database && run.mRecord->Legacy()) {
        *error = QString(
                     "the record file %1 was begun before rows had record ids, which the "
                     "database needs: give a new record file")
                     .arg(plan.Record);
        return std::nullopt;
    }
    run.mImage = std::make_shared<const TImageSnapshot>(std::move(*image));
    return run;
}

bool TRunSetup::Finish(QString* error) {
    return !mIdentity || mIdentity->Ledger().Finish(error);
}

TStationConfig TRunSetup::StationFor(const QString& port, TStationConfig settings) const {
    settings.Port = port;
    settings.Image = mImage;
    settings.Record = mRecord;
    settings.Bench = mBench;
    settings.Identity = mIdentity;
    return settings;
}

QList<TStationConfig> TRunSetup::StationsFor(const QStringList& ports,
                                             const TStationConfig& settings) const {
    QList<TStationConfig> stations;
    for (const QString& port : ports) stations.append(StationFor(port, settings));
    return stations;
}
