// SPDX-License-Identifier: Apache-2.0
// Text for a line edit that may change many times a second (the Rx and Tx counters): the
// first change shows at once, and the latest of those that come within kShowEveryMs after
// it shows when that time is over. Nobody reads a counter 50 times a second, and repainting
// it that often was most of what a waiting handshake cost.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QLineEdit;

class TPacedText : public QObject {
    Q_OBJECT
  public:
    static constexpr int kShowEveryMs = 250;

    explicit TPacedText(QLineEdit* edit);

    // `now`: at once, whatever was waiting, as a reset the operator has just asked for.
    void Set(const QString& text, bool now = false);

  private:
    void Show(const QString& text);

    QLineEdit* mEdit;
    QTimer mPause;
    QString mWaiting;
    bool mHasWaiting = false;
};
