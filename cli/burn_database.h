// SPDX-License-Identifier: Apache-2.0
// vardo-burn and the line's database: creating its tables, sending the rows that wait for
// it, and what the operator reads of it on stderr.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "cli/burn_options.h"
#include "core/database/record_delivery.h"

// --init-database: the tables made, or found at this version. An exit status.
int InitDatabaseCommand(const TBurnOptions& options);
// --deliver: the rows of the record file that wait for the database, and a lease an earlier
// run left. An exit status.
int DeliverCommand(const TBurnOptions& options);

// A run's rows on their way to the database: says when it goes away and when it is back, and
// at the end waits a little for the last rows and says how many still wait.
class TBurnDelivery : public QObject {
    Q_OBJECT
  public:
    TBurnDelivery(const TDatabaseAddress& address, const QString& record,
                  std::function<void(const QString&)> say);
    void Start();
    // A device's row has been written.
    void Wake() { mDelivery->Wake(); }
    // After the last station: until `deadline` for the rows still on their way.
    void Finish(QDeadlineTimer deadline);

  private:
    void OnStatus(const TDeliveryStatus& status);

    std::unique_ptr<TRecordDelivery> mDelivery;
    std::function<void(const QString&)> mSay;
    bool mAwaySaid = false;
};
