// SPDX-License-Identifier: Apache-2.0
#include "cli/burn_database.h"

#include <cstdio>

#include "core/database/database.h"
#include "core/database/database_ledger.h"
#include "core/station/run_setup.h"

namespace {

constexpr int kDeliverCommandMs = 60000;  // --deliver waits this long for a big backlog

void Error(const QString& text) {
    fprintf(stderr, "vardo-burn: %s\n", qPrintable(text));
}

QString RowsText(qint64 rows) {
    // One row is "1 device row"; twelve are "12 device rows".
    return rows == 1 ? QString("1 device row") : QString("%1 device rows").arg(rows);
}

QString WaitingText(const TDeliveryStatus& s, const QString& record) {
    return QString(
               "%1 of %2 wait for the database (%3); vardo-burn --deliver, or the next run, "
               "sends them")
        .arg(RowsText(s.Waiting), record, s.Problem ? s.Problem->Message : "not sent in time");
}

// The --database address, once `use` has succeeded on it; nullopt, with the reason on stderr
// and the exit status in `status`, when the address does not read or `use` fails.
std::optional<TDatabaseAddress> UsedDatabase(
    const QString& text, const std::function<bool(const TDatabaseAddress&, TDbError*)>& use,
    int* status) {
    QString error;
    const std::optional<TDatabaseAddress> address = ParseDatabaseAddress(text, &error);
    if (!address) {
        Error(error);
        *status = kExitUsage;
        return std::nullopt;
    }
    TDbError dbError;
    if (!use(*address, &dbError)) {
        Error(QString("the database %1: %2").arg(address->Given, dbError.Message));
        *status = dbError.Away() ? kExitStationFailed : kExitUsage;
        return std::nullopt;
    }
    return address;
}

}  // namespace

int InitDatabaseCommand(const TBurnOptions& o) {
    int before = 0;
    int status = kExitOk;
    const std::optional<TDatabaseAddress> address = UsedDatabase(
        o.Database,
        [&](const TDatabaseAddress& a, TDbError* e) { return DbCreateSchema(a, &before, e); },
        &status);
    if (!address) return status;
    QString said;
    // DbCreateSchema sets `before` to the version it found; 0 means no tables were there.
    if (before == 0)
        said = QString("the tables are made in %1 (version %2)");
    else if (before < kSchemaVersion)
        said = QString(
                   "the tables in %1 are upgraded from version %3 to version %2, every row "
                   "kept")
                   .replace("%3", QString::number(before));
    else
        said = QString("the tables are in %1 already (version %2)");
    printf("%s\n", qPrintable(said.arg(address->Given).arg(kSchemaVersion)));
    return kExitOk;
}

int DeliverCommand(const TBurnOptions& o) {
    int status = kExitOk;
    const std::optional<TDatabaseAddress> address = UsedDatabase(
        o.Database,
        [](const TDatabaseAddress& a, TDbError* e) { return DbCheckSchema(a, false, e); }, &status);
    if (!address) return status;
    QString error;
    // The lease is given back only when the ledger is a database; when that fails, the status is
    // set but the rows are still sent.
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
    // Waits up to kDeliverCommandMs; rows still waiting after that, or a problem the delivery
    // reports, give the station-failed status.
    const TDeliveryStatus s = delivery.Flush(kDeliverCommandMs);
    if (s.Waiting > 0) {
        Error(WaitingText(s, o.Record));
        return kExitStationFailed;
    }
    if (s.Problem) {
        Error(s.Problem->Message);
        return kExitStationFailed;
    }
    printf("every row of %s is in the database\n", qPrintable(o.Record));
    // Here the status is either kExitOk or the station-failed status left by the ledger step.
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
    // mAwaySaid keeps each message to one per change: "away" once while rows wait and a problem
    // stands, "back" once after the problem clears. A problem while no rows wait says nothing.
    if (s.Waiting > 0 && s.Problem && !mAwaySaid) {
        mSay(QString("the database cannot take rows now (%1); they wait in %2")
                 .arg(s.Problem->Message, mDelivery->RecordPath()));
        mAwaySaid = true;
    } else if (mAwaySaid && !s.Problem) {
        mSay("the database takes rows again; the waiting ones go to it");
        mAwaySaid = false;
    }
}

void TBurnDelivery::Finish(QDeadlineTimer deadline) {
    // Flush gets whatever is left of the run's end deadline.
    const TDeliveryStatus s = mDelivery->Flush(int(deadline.remainingTime()));
    if (s.Waiting > 0) mSay(WaitingText(s, mDelivery->RecordPath()));
}
