// SPDX-License-Identifier: Apache-2.0
#include "window/widgets/paced_text.h"

#include <QLineEdit>

TPacedText::TPacedText(QLineEdit* edit) : QObject(edit), mEdit(edit) {
    mPause.setSingleShot(true);
    mPause.setInterval(kShowEveryMs);
    connect(&mPause, &QTimer::timeout, this, [this] {
        if (mHasWaiting) Show(mWaiting);
    });
}

void TPacedText::Set(const QString& text, bool now) {
    // While the pause runs, a text is only stored, and each later Set overwrites it, so only the
    // latest shows when the timer fires.
    if (now || !mPause.isActive()) {
        Show(text);
        return;
    }
    mWaiting = text;
    mHasWaiting = true;
}

void TPacedText::Show(const QString& text) {
    mHasWaiting = false;
    // Each Show restarts the pause, even for an unchanged text.
    if (mEdit->text() != text) mEdit->setText(text);
    mPause.start();
}
