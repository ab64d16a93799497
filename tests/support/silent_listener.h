// SPDX-License-Identifier: Apache-2.0
// A database host gone silent, as a switched-off server, a pulled cable or a firewall that
// drops packets look to a client: a port on the loopback address that takes connections,
// reads nothing from them and never answers.
#pragma once

#include <QList>
#include <QString>

class TSilentListener {
  public:
    TSilentListener();  // listening on 127.0.0.1 at a free port
    ~TSilentListener();
    TSilentListener(const TSilentListener&) = delete;
    TSilentListener& operator=(const TSilentListener&) = delete;

    bool Ok() const { return mSocket >= 0; }
    // A database address at this listener; with `connectTimeoutS`, a connect time-out that
    // outlasts the test, so that only what never waits on the server gets anywhere.
    QString Url(int connectTimeoutS = 0) const;
    // Takes the connections that have come, without waiting, and holds them open, unread:
    // how many it holds.
    int Accepted();

  private:
    int mSocket = -1;
    int mPort = 0;
    QList<int> mConnections;
};
