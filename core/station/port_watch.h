// SPDX-License-Identifier: Apache-2.0
// The serial ports as they come and go: adapters plugged in and out, ports registered in the
// settings file (as vardo-sim registers itself). Twice a second it looks at what changes when
// a port comes or goes (the modification marks of /dev, of the stable-name folders and of the
// settings file), a few stat calls; only when one has moved does it list the ports again.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTimer>

class TPortWatch : public QObject {
    Q_OBJECT
  public:
    explicit TPortWatch(QObject* parent = nullptr);

    // The ports to offer now, stable names first (see OfferedPorts).
    const QStringList& Ports() const { return mPorts; }
    // Lists the ports again now, whatever the marks say.
    void Refresh();

  signals:
    // The list differs from the one before.
    void Changed(const QStringList& ports);

  private:
    void Look();
    void List();

    QTimer mTimer;
    QByteArray mMarks;
    QStringList mPorts;
};

// How often the watch looks.
constexpr int kPortWatchMs = 500;
