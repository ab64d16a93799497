// SPDX-License-Identifier: Apache-2.0
// Delivers a bench's device records to the line's database. The record file is the spool:
// every row is on disk there before anything is sent, and a mark beside it (FILE.delivered)
// says how far the database has taken them. Rows go in order, in transactions, and the mark
// moves only after a commit; a row sent again after a crash or a lost commit is taken once,
// by its record id. A database that is away, slow, refusing or silent never holds a station
// up: this runs on a thread of its own, wakes when a row is written, and tries again later.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QMetaType>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <optional>

#include "core/database/database.h"

// What keeps rows from the database, as the delivery last found it.
struct TDeliveryProblem {
    enum class TKind {
        Away,     // the database does not answer: the rows wait, and go once it is back
        Refused,  // its tables, their version or the role's rights do not take the rows: an
                  // administrator mends it, and it is looked at again now and then
        Failed,   // it answered, and a row or a statement failed: tried again later
        Spool,    // the record file, or the note of how far it went, cannot be read or written
    };
    TKind Kind = TKind::Away;
    QString Message;  // the database's words, or the system's

    bool operator==(const TDeliveryProblem& o) const {
        return Kind == o.Kind && Message == o.Message;
    }
};

struct TDeliveryStatus {
    bool Known = false;  // the database has answered, or been found away, at least once
    qint64 Waiting = 0;  // whole rows in the file that the database has not taken yet
    std::optional<TDeliveryProblem> Problem;  // none while all is well
    QDateTime AwaySince;  // when it was first found away in this outage; null while it answers

    // The database answered at the last try.
    bool Reachable() const { return !Problem || Problem->Kind != TDeliveryProblem::TKind::Away; }
    bool Is(TDeliveryProblem::TKind kind) const { return Problem && Problem->Kind == kind; }
    bool operator==(const TDeliveryStatus& o) const {
        return Known == o.Known && Waiting == o.Waiting && Problem == o.Problem &&
               AwaySince == o.AwaySince;
    }
};
Q_DECLARE_METATYPE(TDeliveryStatus)

class TRecordDelivery : public QThread {
    Q_OBJECT
  public:
    // With `followMs`, whether the database answers is asked that often while nothing is to
    // be sent, for a face that shows it; 0: the database is asked only to take rows.
    TRecordDelivery(const TDatabaseAddress& address, const QString& recordPath, int followMs = 0,
                    QObject* parent = nullptr);
    // Ends the thread at once, even in the middle of a wait on a silent server; what waits
    // stays in the spool.
    ~TRecordDelivery() override;

    const QString& RecordPath() const { return mRecordPath; }
    const TDatabaseAddress& Address() const { return mAddress; }
    TDeliveryStatus Status() const;
    // Looks at once and waits up to `maxWaitMs` until every row written so far is delivered,
    // or a look finds the database away or refusing; the status then, the rows that wait
    // counted in the file. Starts the thread.
    TDeliveryStatus Flush(int maxWaitMs);
    // From any thread: a row has been written; it goes to the database now. Starts the thread.
    void Wake();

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
    // The record file's rows past a mark, read without the database.
    struct TSpool {
        QStringList Header;        // empty: no header yet
        QList<QStringList> Whole;  // the whole rows past the mark, in order
        QList<qint64> Ends;        // where each of them ends in the file
        qint64 ReadTo = 0;         // where the last row read ends, whole or not; 0: none read
    };
    // False, with `problem` set, when the file cannot be read; a missing file holds nothing.
    // A mark of another file, or of one cut back, moves to the file's start.
    static bool ReadSpool(const QString& path, TMark& mark, TSpool& spool, QString* problem);
    // The mark saved beside the record file; its start when there is none.
    static TMark MarkOf(const QString& recordPath);
    void Look();
    // Whether the database takes rows now; else `status` says why not. Its tables and rights
    // are checked on the first connection and after each outage.
    bool Answers(TDeliveryStatus& status);
    // The record file, or the note of how far it went, cannot be read or written.
    void SpoolFailed(TDeliveryStatus& status, const QString& why);
    // The database failed: away, or as `refused` says (its tables and rights, or a row).
    void Unanswered(TDeliveryStatus& status, const TDbError& error,
                    TDeliveryProblem::TKind refused = TDeliveryProblem::TKind::Failed);
    bool Deliver(const QStringList& header, const QList<QStringList>& rows, TDbError* error);
    bool SaveMark(QString* error);
    void SetStatus(const TDeliveryStatus& status);

    const TDatabaseAddress mAddress;
    const QString mRecordPath;
    const int mFollowMs;
    TDbStop mStop;
    // The delivery thread's own:
    TMark mMark;
    bool mSchemaChecked = false;
    QElapsedTimer mAsked;  // when the database was last asked whether it answers
    mutable QMutex mMutex;
    QWaitCondition mWake;      // a flush or the end asks for a look
    QWaitCondition mLookDone;  // a flush waits for it
    bool mQuit = false;
    bool mLookNow = false;     // a flush asks for a look at once
    bool mRowWritten = false;  // a look when the database is not being waited out
    quint64 mLooksBegun = 0;
    quint64 mLooksDone = 0;
    TDeliveryStatus mStatus;
};
