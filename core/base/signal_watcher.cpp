// SPDX-License-Identifier: Apache-2.0
#include "core/base/signal_watcher.h"

TSignalWatcher::TSignalWatcher(QObject* parent)
#ifdef Q_OS_WIN
    : QObject(parent), mNotifier(mSignals.Waitable()) {
#else
    : QObject(parent), mNotifier(mSignals.Waitable(), QSocketNotifier::Read) {
#endif
    connect(&mNotifier, &TWaitableNotifier::activated, this, [this] {
        if (const int count = mSignals.Take()) emit Arrived(count);
    });
}
