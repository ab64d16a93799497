// SPDX-License-Identifier: Apache-2.0
#include "core/database/database_check.h"

#include "core/database/database_ledger.h"

TDatabaseCheck::TDatabaseCheck(const TDatabaseAddress& address, bool ledger,
                               const QList<TFieldDef>& fields) {
    // The check runs on its own thread under mStop, so the destructor's Stop ends a connecting or
    // a statement at once, however silent the server.
    mThread.reset(QThread::create([this, address, ledger, fields] {
        TDbStopScope scope(mStop);
        TDbError error;
        // Reached is marked as soon as a connection opens, before the schema check, so that Wait
        // moves from its `reached` deadline to `whole`.
        if (DbConnection(address, &error).isOpen()) {
            QMutexLocker lock(&mMutex);
            mReached = true;
            mAnswered.wakeAll();
        }
        bool ok = DbCheckSchema(address, ledger, &error);
        if (ok && !fields.isEmpty()) {
            bool away = false;
            const std::optional<QList<TFieldLeft>> left =
                DbFieldsLeft(address, fields, &error.Message, &away);
            ok = left && AllLeft(fields, *left, &error.Message);
            // Away only when the database could not be asked; a field found used up leaves away
            // false and counts as refused.
            error.Kind = away ? TDbError::TKind::Away : TDbError::TKind::Refused;
        }
        QMutexLocker lock(&mMutex);
        mAnswer = ok ? TAnswer::Ok : TAnswer::Failed;
        mError = error;
        mAnswered.wakeAll();
    }));
    mThread->start();
}

TDatabaseCheck::~TDatabaseCheck() {
    // Stopping first keeps the wait below from lasting as long as the server stays silent.
    mStop.Stop();
    mThread->wait();
}

TDatabaseCheck::TAnswer TDatabaseCheck::Wait(QDeadlineTimer reached, QDeadlineTimer whole,
                                             TDbError* error) {
    QMutexLocker lock(&mMutex);
    // If `reached` passes with no connection, the second loop is skipped and None is returned;
    // once connected, only `whole` bounds the wait.
    while (mAnswer == TAnswer::None && !mReached)
        if (!mAnswered.wait(&mMutex, reached)) break;
    while (mAnswer == TAnswer::None && mReached)
        if (!mAnswered.wait(&mMutex, whole)) break;
    *error = mError;
    return mAnswer;
}
