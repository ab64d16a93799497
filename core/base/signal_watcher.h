// SPDX-License-Identifier: Apache-2.0
// The system's stop requests (TStopSignals) as a signal, for a program that runs a Qt event
// loop.
#pragma once

#include <QObject>

#include "core/platform/stop_signals.h"

// What tells the event loop that the system's object became ready: an event on Windows, a
// descriptor elsewhere.
#ifdef Q_OS_WIN
#include <QWinEventNotifier>
using TWaitableNotifier = QWinEventNotifier;
#else
#include <QSocketNotifier>
using TWaitableNotifier = QSocketNotifier;
#endif

class TSignalWatcher : public QObject {
    Q_OBJECT
  public:
    explicit TSignalWatcher(QObject* parent = nullptr);

  signals:
    // `count` requests have come since the last report.
    void Arrived(int count);

  private:
    TStopSignals mSignals;
    TWaitableNotifier mNotifier;
};
