// Delivers a bench's device records to the line's database. The record file is the spool:
// every row is on disk there before anything is sent, and a mark beside it (FILE.delivered)
// says how far the database has taken them. Rows go in order, in transactions, and the mark
// moves only after a commit; a row sent again after a crash or a lost commit is taken once,
// by its record id. A database that is away, slow or refusing never holds a station up:
// this runs on a thread of its own and tries again later.
#pragma once

#include <QElapsedTimer>
#include <QMetaType>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include "core/database/database_address.h"

struct TDeliveryStatus {
    bool Known = false;      // a look has been taken
    qint64 Waiting = 0;      // whole rows in the file that the database has not taken yet
    bool Reachable = false;  // the database answered at the last try
    QString Problem;         // why it did not, or refused the rows; empty when all is well
};
Q_DECLARE_METATYPE(TDeliveryStatus)

class TRecordDelivery : public QThread {
    Q_OBJECT
  public:
    TRecordDelivery(const TDatabaseAddress& address, const QString& recordPath,
                    QObject* parent = nullptr);
    ~TRecordDelivery() override;  // ends the thread; what waits stays in the spool

    const QString& RecordPath() const { return mRecordPath; }
    const TDatabaseAddress& Address() const { return mAddress; }
    TDeliveryStatus Status() const;
    // Looks at once and waits up to `maxWaitMs` until every row written so far is delivered,
    // or a look finds the database away or refusing; the status then. Starts the thread.
    TDeliveryStatus Flush(int maxWaitMs);

  signals:
    // From the delivery's thread, whenever the status changes.
    void StatusChanged(const TDeliveryStatus& status);

  protected:
    void run() override;

  private:
    struct TMark {
        quint64 Device = 0;
        quint64 Inode = 0;
        qint64 Offset = 0;  // rows before it are delivered
    };
    void Look();
    bool Deliver(const QStringList& header, const QList<QStringList>& rows, QString* problem,
                 bool* away);
    // With nothing to send: whether the database answers, now and then.
    void Probe(TDeliveryStatus& status);
    void LoadMark();
    bool SaveMark(QString* error);
    void SetStatus(const TDeliveryStatus& status);

    const TDatabaseAddress mAddress;
    const QString mRecordPath;
    TMark mMark;  // the delivery thread's own
    QElapsedTimer mProbed;
    mutable QMutex mMutex;
    QWaitCondition mWake;      // a flush or the end asks for a look
    QWaitCondition mLookDone;  // a flush waits for it
    bool mQuit = false;
    bool mLookNow = false;
    quint64 mLooksBegun = 0;
    quint64 mLooksDone = 0;
    TDeliveryStatus mStatus;
};
