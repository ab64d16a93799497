#include "cli/burn_database.h"

#include <cstdio>

#include "core/database/database.h"
#include "core/database/database_ledger.h"
#include "core/station/run_setup.h"

namespace {

constexpr int kDeliverCommandMs = 60000;  // --deliver waits this long for a big backlog
constexpr int kFinalDeliveryMs = 10000;   // at a run's end, for the rows still on their way

void Error(const QString& text) {
    fprintf(stderr, "vardo-burn: %s\n", qPrintable(text));
}

QString RowsText(qint64 rows) {
    return rows == 1 ? QString("1 device row") : QString("%1 device rows").arg(rows);
}

QString WaitingText(const TDeliveryStatus& s, const QString& record) {
    return QString(
               "%1 of %2 wait for the database (%3); vardo-burn --deliver, or the next run, "
               "sends them")
        .arg(RowsText(s.Waiting), record, s.Problem.isEmpty() ? "not sent in time" : s.Problem);
}

}  // namespace

int InitDatabaseCommand(const TBurnOptions& o) {
    QString error;
    const std::optional<TDatabaseAddress> address = ParseDatabaseAddress(o.Database, &error);
    if (!address) {
        Error(error);
        return kExitUsage;
    }
    TDbError dbError;
    bool created = false;
    if (!DbCreateSchema(*address, &created, &dbError)) {
        Error(QString("the database %1: %2").arg(address->Given, dbError.Message));
        return dbError.Away() ? kExitStationFailed : kExitUsage;
    }
    printf("%s\n", qPrintable(created ? QString("the tables are made in %1 (version %2)")
                                            .arg(address->Given)
                                            .arg(kSchemaVersion)
                                      : QString("the tables are in %1 already (version %2)")
                                            .arg(address->Given)
                                            .arg(kSchemaVersion)));
    return kExitOk;
}

int DeliverCommand(const TBurnOptions& o) {
    QString error;
    const std::optional<TDatabaseAddress> address = ParseDatabaseAddress(o.Database, &error);
    if (!address) {
        Error(error);
        return kExitUsage;
    }
    TDbError dbError;
    if (!DbCheckSchema(*address, false, &dbError)) {
        Error(QString("the database %1: %2").arg(address->Given, dbError.Message));
        return dbError.Away() ? kExitStationFailed : kExitUsage;
    }
    int status = kExitOk;
    if (IsDatabaseAddress(o.Ledger)) {
        const std::optional<TDatabaseAddress> ledger = ParseDatabaseAddress(o.Ledger, &error);
        std::shared_ptr<TDatabaseLedger> opened;
        if (ledger)
            opened = TDatabaseLedger::Open(*ledger, o.Bench, TRunSetup::LeaseJournalOf(o.Record), 0,
                                           &error);
        if (!opened || !opened->Finish(&error)) {
            Error(error);
            status = kExitStationFailed;
        }
    }
    TRecordDelivery delivery(*address, o.Record);
    const TDeliveryStatus s = delivery.Flush(kDeliverCommandMs);
    if (s.Waiting > 0) {
        Error(WaitingText(s, o.Record));
        return kExitStationFailed;
    }
    if (!s.Problem.isEmpty()) {
        Error(s.Problem);
        return kExitStationFailed;
    }
    printf("every row of %s is in the database\n", qPrintable(o.Record));
    return status;
}

TBurnDelivery::TBurnDelivery(const TDatabaseAddress& address, const QString& record,
                             std::function<void(const QString&)> say)
    : mDelivery(std::make_unique<TRecordDelivery>(address, record)), mSay(std::move(say)) {
    connect(mDelivery.get(), &TRecordDelivery::StatusChanged, this,
            [this](const TDeliveryStatus& s) { OnStatus(s); });
}

void TBurnDelivery::Start() {
    mDelivery->start();
}

void TBurnDelivery::OnStatus(const TDeliveryStatus& s) {
    if (s.Waiting > 0 && !s.Problem.isEmpty() && !mAwaySaid) {
        mSay(QString("the database cannot take rows now (%1); they wait in %2")
                 .arg(s.Problem, mDelivery->RecordPath()));
        mAwaySaid = true;
    } else if (mAwaySaid && s.Problem.isEmpty() && s.Reachable) {
        mSay("the database takes rows again; the waiting ones go to it");
        mAwaySaid = false;
    }
}

void TBurnDelivery::Finish() {
    const TDeliveryStatus s = mDelivery->Flush(kFinalDeliveryMs);
    if (s.Waiting > 0) mSay(WaitingText(s, mDelivery->RecordPath()));
}
