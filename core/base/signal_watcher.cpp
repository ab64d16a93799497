// SPDX-License-Identifier: Apache-2.0
#include "core/base/signal_watcher.h"

#ifdef Q_OS_WIN
TSignalWatcher::TSignalWatcher(QObject* parent) : QObject(parent), mNotifier(mSignals.Waitable()) {
    connect(&mNotifier, &QWinEventNotifier::activated, this, [this] {
        if (const int count = mSignals.Take()) emit Arrived(count);
    });
}
#else
TSignalWatcher::TSignalWatcher(QObject* parent)
    : QObject(parent), mNotifier(mSignals.Waitable(), QSocketNotifier::Read) {
    connect(&mNotifier, &QSocketNotifier::activated, this, [this] {
        if (const int count = mSignals.Take()) emit Arrived(count);
    });
}
#endif
