// SPDX-License-Identifier: Apache-2.0
#include "core/station/port_identity.h"

#include <QDir>
#include <QFileInfo>

// canonicalFilePath resolves every link and is empty when the path does not exist, so a port that
// is gone keeps its plain path as its identity.
QString PortIdentity(const QString& name) {
    const QString path = PortPath(name);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

QList<TStableName> StableNames() {
    QList<TStableName> names;
    // Folders are walked in their listed order and each is sorted by name, so by-id links come
    // first. QDir::System is needed to list device entries, and exists() follows the link, so
    // dangling links are dropped.
    for (const char* folder : kStableNameFolders) {
        const QFileInfoList links = QDir(folder).entryInfoList(
            QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& link : links)
            if (link.isSymLink() && link.exists())
                names.append({link.absoluteFilePath(), link.canonicalFilePath()});
    }
    return names;
}

// For a port with two stable names the result holds three entries: both links, then the port
// itself. A port with no link is offered alone.
QStringList OfferedPorts(const QStringList& ports, const QList<TStableName>& stable,
                         const std::function<QString(const QString&)>& identity) {
    QStringList offered;
    for (const QString& port : ports) {
        const QString device = identity(port);
        for (const TStableName& name : stable)
            if (name.Device == device) offered.append(name.Path);
        offered.append(port);
    }
    return offered;
}
