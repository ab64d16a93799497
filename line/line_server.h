// SPDX-License-Identifier: Apache-2.0
// vardo-line's web server: the page and its scripts, the queries as JSON and CSV, and the
// line's stations pushed to every open page as server-sent events when they change. One
// thread; every query is one short statement on the line's database.
#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QSqlDatabase>
#include <QTcpSocket>
#include <QTimer>

#include "core/database/database_address.h"

class TLineServer : public QAbstractHttpServer {
    Q_OBJECT
  public:
    static constexpr int kLookMs = 500;         // how often the stations are looked at
    static constexpr int kKeepAliveMs = 15000;  // a comment to every open page meanwhile
    static constexpr double kQuietS = 10;       // a bench this long without a report is quiet
    static constexpr int kAwayRetryMs = 5000;   // a database found away is not asked sooner
    // `token` empty: no token asked. `shifts`: when the line's shifts begin, "HH:MM" each.
    TLineServer(const TDatabaseAddress& address, const QByteArray& token,
                const QStringList& shifts);

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

  private:
    void Look();
    void Follow(QTcpSocket* socket);
    // The connection to the database; a closed one, with `error` saying since when it is
    // away, when it cannot be had.
    QSqlDatabase Connection(QString* error);
    QString AwayText() const;
    void Answer(QTcpSocket* socket, int status, const QByteArray& type, const QByteArray& body,
                const QList<QByteArray>& extraHeaders = {});
    void AnswerError(QTcpSocket* socket, int status, const QString& reason);

    const TDatabaseAddress mAddress;
    const QByteArray mToken;
    const QStringList mShifts;
    QList<QPointer<QTcpSocket>> mFollowers;
    QByteArray mLastStations;  // the last event sent, as sent
    QDateTime mAwaySince;      // null while the database answers
    QString mAwayWhy;
    QElapsedTimer mAwayTried;
    QTimer mLook;
    qint64 mSinceKeepAliveMs = 0;
};
