#include "core/station/port_watch.h"

#include <sys/stat.h>

#include "core/link/com_port.h"
#include "core/link/settings_store.h"
#include "core/station/port_identity.h"

namespace {

// What moves when an entry of the folder, or the file, changes; the same bytes when nothing
// has. A missing path has marks of its own.
QByteArray Marks(const QString& path) {
    struct stat st {};
    if (::stat(qPrintable(path), &st) != 0) return "-";
    return QByteArray::number(qulonglong(st.st_ino)) + ':' +
           QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qlonglong(st.st_mtim.tv_nsec)) + ':' +
           QByteArray::number(qlonglong(st.st_size)) + ';';
}

// Taken before the ports are listed, so that a change during the listing shows next time.
QByteArray CurrentMarks() {
    QByteArray marks = Marks("/dev") + Marks(TSettingsStore::DefaultPath());
    for (const char* folder : kStableNameFolders) marks += Marks(folder);
    return marks;
}

}  // namespace

TPortWatch::TPortWatch(QObject* parent) : QObject(parent) {
    mTimer.setInterval(kPortWatchMs);
    connect(&mTimer, &QTimer::timeout, this, [this] { Look(); });
    mTimer.start();
    Refresh();
}

void TPortWatch::Look() {
    const QByteArray marks = CurrentMarks();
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
    if (offered == mPorts) return;
    mPorts = offered;
    emit Changed(mPorts);
}
