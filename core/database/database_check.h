// SPDX-License-Identifier: Apache-2.0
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
    // Waits until `reached` for the server to take the connection at all, and once it has,
    // until `whole` for the check's answer: a silent server is given up soon, and a slow
    // one that answers is heard out.
    TAnswer Wait(QDeadlineTimer reached, QDeadlineTimer whole, TDbError* error);

  private:
    TDbStop mStop;
    QMutex mMutex;
    QWaitCondition mAnswered;
    bool mReached = false;  // the server has taken the connection
    TAnswer mAnswer = TAnswer::None;
    TDbError mError;
    std::unique_ptr<QThread> mThread;
};
