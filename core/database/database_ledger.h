// SPDX-License-Identifier: Apache-2.0
// The ledger of a whole line, in its database: every bench draws its values from one
// sequence a field, in one transaction, so no value is ever issued twice. A bench takes a
// lease of values ahead (a device's worth for each of its stations, or N with --lease) on a
// thread of its own and keeps it in a local journal, on disk before any of it is used, so
// that no station waits on the database, and the bench goes on through a short outage.
// Values it did not use go back at the run's end, marked unused, and are never drawn again.
#pragma once

#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QWaitCondition>
#include <chrono>
#include <memory>

#include "core/database/database.h"
#include "core/identity/value_ledger.h"

// What is left of each field in the database at `address`; nullopt, with `error` set, when
// it cannot be read. From any thread.
// `away` tells whether it could not be read because the database is away.
std::optional<QList<TFieldLeft>> DbFieldsLeft(const TDatabaseAddress& address,
                                              const QList<TFieldDef>& fields, QString* error,
                                              bool* away = nullptr);

class TDatabaseLedger : public TValueLedger {
  public:
    // `journal` is the bench's own file of what it leased, issued and gave back; a second
    // run on the same journal is refused while the first goes on. Values a run left leased
    // when it ended without giving them back go back on the ledger's own thread, or at
    // Finish when the database is away. Nothing here waits on the database. Null, with
    // `error` set, when the journal cannot be used.
    static std::shared_ptr<TDatabaseLedger> Open(const TDatabaseAddress& address,
                                                 const QString& bench, const QString& journal,
                                                 int lease, QString* error);

    // Ready without asking the database: a run's start asks it on a thread of its own
    // (TDatabaseCheck), and a field found used up later stops its station.
    TLedgerReady Check(const QList<TFieldDef>& fields, QString* error) override;
    TLedgerReady Prepare(const QList<TFieldDef>& fields, const QString& station,
                         QString* error) override;
    std::optional<QList<TIssuedValue>> Issue(const QList<TFieldDef>& fields, const QString& station,
                                             QString* error) override;
    bool End(const QList<TIssuedValue>& values, const QString& station, const QString& result,
             QString* error) override;
    std::optional<QList<TFieldLeft>> Left(const QList<TFieldDef>& fields, QString* error) override;
    // Ends the drawing of values ahead; nothing goes back to the database here.
    ~TDatabaseLedger() override;
    // Stops drawing ahead, then gives back what was not used.
    bool Finish(QString* error) override;
    void GiveUp() override;

  private:
    TDatabaseLedger(const TDatabaseAddress& address, const QString& bench, const QString& journal,
                    int lease);
    // One transaction: up to `devices` devices' values of every field, leased to this bench.
    // Waiting, with `error` set, while the database fails; Failed when a field is used up.
    TLedgerReady Draw(const QList<TFieldDef>& fields, qsizetype devices,
                      QList<QList<TIssuedValue>>* leased, QString* error);
    // Appends and syncs journal lines.
    bool Journal(const QByteArray& lines, QString* error);
    // The drawer's thread: gives back what an earlier run left, then draws whenever fewer
    // devices' values are on hand than there are stations, on a connection of its own;
    // stations only wait for what it brings.
    void DrawAhead();
    void StartDrawer();
    void StopDrawing();
    // Marks values unused in the database, never to be drawn again, and says so in the
    // journal.
    bool GiveBack(const QList<TIssuedValue>& back, QString* error);

    const TDatabaseAddress mAddress;
    const QString mBench;
    const QString mJournal;
    const int mLease;
    QLockFile mRunLock;
    using TClock = std::chrono::steady_clock;
    TDbStop mDrawStop;             // ends the drawer's wait on the database
    TDbStop mFinishStop;           // ends Finish's
    mutable QMutex mMutex;         // all below; never held over the network or a sync
    QWaitCondition mDrawWanted;    // the drawer waits on it
    QWaitCondition mStockChanged;  // stations wait on it
    std::unique_ptr<QThread> mDrawer;
    QList<TFieldDef> mFields;  // the drawer's; set by the first station
    bool mQuit = false;
    // What the drawer answers once a field is used up (UsedUp) or the journal cannot be
    // written (Failed).
    TLedgerReady mFailureAnswer = TLedgerReady::Failed;
    QString mFailure;                   // a field used up, or a journal that cannot be written
    QList<QList<TIssuedValue>> mStock;  // leased, each list one device's
    QHash<QString, QList<TIssuedValue>> mHeld;  // taken by a station for its next device
    QList<TIssuedValue> mToReturn;              // left by an earlier run
    TClock::time_point mAwayUntil;              // the last draw found the database away
    QString mAwayWhy;                           // why; empty while it answers
    QSet<QString> mStations;                    // every station that has asked
};
