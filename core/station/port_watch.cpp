// SPDX-License-Identifier: Apache-2.0
#include "core/station/port_watch.h"

#include "core/link/com_port.h"
#include "core/link/settings_store.h"
#include "core/platform/files.h"
#include "core/station/port_identity.h"

namespace {

// Taken before the ports are listed, so that a change during the listing shows next time.
QByteArray CurrentMarks() {
    // The marks of /dev, both stable-name folders and the settings key are joined into one byte
    // string; any difference in any of them counts as a change.
    std::string marks = PathMarks("/dev");
    for (const char* folder : kStableNameFolders) marks += PathMarks(folder);
    return QByteArray::fromStdString(marks) + TSettingsStore::Marks(kSerialCommKey);
}

}  // namespace

// Refresh runs at once so Ports() is filled before the first tick; nothing can be connected yet to
// the Changed it may emit here.
TPortWatch::TPortWatch(QObject* parent) : QObject(parent) {
    mTimer.setInterval(kPortWatchMs);
    connect(&mTimer, &QTimer::timeout, this, [this] { Look(); });
    mTimer.start();
    Refresh();
}

void TPortWatch::Look() {
    const QByteArray marks = CurrentMarks();
    // Unchanged marks skip the listing, so each tick costs only the stat calls.
    if (marks == mMarks) return;
    mMarks = marks;
    List();
}

void TPortWatch::Refresh() {
    mMarks = CurrentMarks();
    List();
}

void TPortWatch::List() {
    QStringList ports;
    TComPort::ListPorts(ports);
    const QStringList offered = OfferedPorts(ports, StableNames());
    // Changed is emitted only when the offered list itself differs, not merely when a mark moved.
    if (offered == mPorts) return;
    mPorts = offered;
    emit Changed(mPorts);
}
