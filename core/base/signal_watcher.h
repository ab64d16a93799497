// SPDX-License-Identifier: Apache-2.0
// The system's stop requests (TStopSignals) as a signal, for a program that runs a Qt event
// loop.
#pragma once

#include <QObject>

#include "core/platform/stop_signals.h"

#ifdef Q_OS_WIN
#include <QWinEventNotifier>
#else
#include <QSocketNotifier>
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
#ifdef Q_OS_WIN
    QWinEventNotifier mNotifier;
#else
    QSocketNotifier mNotifier;
#endif
};
