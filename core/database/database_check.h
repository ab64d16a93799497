// The check of a database's tables and rights that a run makes at its start, asked on a
// thread of its own, so that the run waits for it only as long as it chooses and never on a
// server gone silent.
#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <memory>

#include "core/database/database.h"
#include "core/identity/field.h"

class TDatabaseCheck {
  public:
    // Asks at once: the tables and the rights for records, with `ledger` those of the ledger
    // too, and that each of `fields` has a value left there.
    TDatabaseCheck(const TDatabaseAddress& address, bool ledger,
                   const QList<TFieldDef>& fields = {});
    ~TDatabaseCheck();  // an answer not yet come is given up at once
    TDatabaseCheck(const TDatabaseCheck&) = delete;
    TDatabaseCheck& operator=(const TDatabaseCheck&) = delete;

    enum class TAnswer {
        None,  // none within the time given: the server is slow or silent
        Ok,
        Failed,  // `error` says why: away, refused, or a field used up
    };
    // Waits for the answer until `deadline`.
    TAnswer Wait(QDeadlineTimer deadline, TDbError* error);

  private:
    TDbStop mStop;
    QMutex mMutex;
    QWaitCondition mAnswered;
    TAnswer mAnswer = TAnswer::None;
    TDbError mError;
    std::unique_ptr<QThread> mThread;
};
