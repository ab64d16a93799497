// SPDX-License-Identifier: Apache-2.0
// SIGINT, SIGTERM and SIGHUP become a readable byte on a pipe, so that a program's own loop
// sees them and ends cleanly instead of being cut off inside a write.
#pragma once

#include <QObject>
#include <QSocketNotifier>

class TSignalPipe {
  public:
    TSignalPipe();  // throws std::runtime_error
    ~TSignalPipe();
    TSignalPipe(const TSignalPipe&) = delete;
    TSignalPipe& operator=(const TSignalPipe&) = delete;

    // Readable once one of the signals has come.
    int Fd() const { return mRead; }
    // Empties the pipe without waiting: how many signals came since the last look.
    int Take();

  private:
    int mRead = -1;
};

// The same signals for a program that runs a Qt event loop.
class TSignalWatcher : public QObject {
    Q_OBJECT
  public:
    explicit TSignalWatcher(QObject* parent = nullptr);

  signals:
    // `count` signals have come since the last report.
    void Arrived(int count);

  private:
    TSignalPipe mPipe;
    QSocketNotifier mNotifier;
};
