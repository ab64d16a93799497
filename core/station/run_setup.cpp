// SPDX-License-Identifier: Apache-2.0
#include "core/station/run_setup.h"

#include <QDeadlineTimer>

#include "core/database/database_check.h"
#include "core/database/database_ledger.h"
#include "core/identity/ledger.h"

namespace {

// How long a check whose server has taken the connection may take to answer.
constexpr int kCheckAnsweredMs = 5000;

// The answer of a check begun at the run's start. False, with `error` set, when the database
// refuses; one that is away, or whose server has not taken the connection by `reached`, adds
// a warning that says `what` waits for it.
bool TakeAnswer(TDatabaseCheck* check, QDeadlineTimer reached, const TDatabaseAddress& address,
                const QString& what, QStringList& warnings, QString* error) {
    if (!check) return true;
    TDbError dbError;
    switch (check->Wait(reached, QDeadlineTimer(kCheckAnsweredMs), &dbError)) {
        case TDatabaseCheck::TAnswer::Ok:
            return true;
        case TDatabaseCheck::TAnswer::Failed:
            if (!dbError.Away()) {
                *error = QString("the database %1: %2").arg(address.Given, dbError.Message);
                return false;
            }
            warnings << QString("the database %1 cannot be reached now (%2); %3")
                            .arg(address.Given, dbError.Message, what);
            return true;
        case TDatabaseCheck::TAnswer::None:
            warnings << QString("the database %1 does not answer now; %2").arg(address.Given, what);
            return true;
    }
    return true;
}

// The address `text` gives, when it gives one; false, with `error` set, when it does not read.
bool ReadAddress(const QString& text, std::optional<TDatabaseAddress>& address, QString* error) {
    if (text.isEmpty()) return true;
    address = ParseDatabaseAddress(text, error);
    return address.has_value();
}

// The fields' ledger: a file, or the database at `database` once its check has answered.
std::shared_ptr<TValueLedger> OpenLedger(const TRunPlan& plan,
                                         const std::optional<TDatabaseAddress>& database,
                                         TDatabaseCheck* check, QDeadlineTimer deadline,
                                         QStringList& warnings, QString* error) {
    if (plan.Ledger.isEmpty()) {
        *error = "fields need a ledger to issue their values from (--ledger FILE or URL)";
        return nullptr;
    }
    if (!database) {
        if (plan.Lease > 0) {
            *error = "a lease is taken from a ledger in a database, not from a file";
            return nullptr;
        }
        return TLedger::Open(plan.Ledger, error);
    }
    if (plan.Record.isEmpty()) {
        *error =
            "a ledger in a database keeps its lease journal beside the record file: "
            "give a record file";
        return nullptr;
    }
    if (!TakeAnswer(check, deadline, *database,
                    "stations wait for the ledger before their first device", warnings, error))
        return nullptr;
    return TDatabaseLedger::Open(*database, plan.Bench, TRunSetup::LeaseJournalOf(plan.Record),
                                 plan.Lease, error);
}

}  // namespace

std::optional<TRunSetup> TRunSetup::Prepare(const TRunPlan& plan, QString* error) {
    std::optional<TDatabaseAddress> database, ledgerDatabase;
    if (!ReadAddress(plan.Database, database, error) ||
        !ReadAddress(IsDatabaseAddress(plan.Ledger) ? plan.Ledger : QString(), ledgerDatabase,
                     error))
        return std::nullopt;
    // The checks go on while the rest is made ready, and are waited for only as long as the
    // plan says: a server gone silent holds up no start.
    const QDeadlineTimer checkDeadline(plan.DatabaseAnswerMs);
    std::unique_ptr<TDatabaseCheck> databaseCheck, ledgerCheck;
    if (plan.DatabaseAnswerMs > 0 && database && !plan.Record.isEmpty())
        databaseCheck = std::make_unique<TDatabaseCheck>(*database, false);
    if (plan.DatabaseAnswerMs > 0 && ledgerDatabase && !plan.Fields.isEmpty())
        ledgerCheck = std::make_unique<TDatabaseCheck>(*ledgerDatabase, true, plan.Fields);

    std::optional<TImageSnapshot> image = TImageSnapshot::Load(plan.Image, error);
    if (!image) return std::nullopt;
    TRunSetup run;
    run.mBench = plan.Bench;
    if (database && plan.Record.isEmpty()) {
        *error =
            "records go to a database through the record file, where they wait while it is "
            "away: give a record file";
        return std::nullopt;
    }
    if (plan.Lease > 0 && plan.Fields.isEmpty()) {
        *error = "a lease is of the fields' values: give fields";
        return std::nullopt;
    }
    if (database &&
        !TakeAnswer(databaseCheck.get(), checkDeadline, *database,
                    "device rows wait in the record file until it is back", run.mWarnings, error))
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
        // Before the ledger is opened: a run refused for its fields makes no ledger file.
        if (!CheckFields(plan.Fields, image->Bytes.size(), error)) return std::nullopt;
        std::shared_ptr<TValueLedger> ledger = OpenLedger(plan, ledgerDatabase, ledgerCheck.get(),
                                                          checkDeadline, run.mWarnings, error);
        if (!ledger) return std::nullopt;
        QString warning;
        run.mIdentity = TRunIdentity::Make(plan.Fields, ledger, error, &warning);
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

bool TRunSetup::Finish(QString* error, int maxWaitMs) {
    if (!mIdentity) return true;
    // On a thread of its own, so that the wait is the caller's to bound.
    bool finished = false;
    QString why;
    std::unique_ptr<QThread> finishing(
        QThread::create([&] { finished = mIdentity->Ledger().Finish(&why); }));
    finishing->start();
    if (!finishing->wait(QDeadlineTimer(maxWaitMs))) {
        mIdentity->Ledger().GiveUp();
        finishing->wait();
    }
    if (!finished) *error = why;
    return finished;
}

void TRunSetup::GiveUpFinishing() {
    if (mIdentity) mIdentity->Ledger().GiveUp();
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
