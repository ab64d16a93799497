// SPDX-License-Identifier: Apache-2.0
#include "gui/dialogs.h"

#include <QStringList>

namespace {
// Set by SetDialogs; TWindowProgram sets it on construction and clears it on destruction.
TDialogs* gDialogs = nullptr;
}

TDialogs& Dialogs() {
    Q_ASSERT(gDialogs);
    return *gDialogs;
}

void SetDialogs(TDialogs* dialogs) {
    gDialogs = dialogs;
}

QString ErrorBoxText(const QString& message) {
    // The codes are compared, not the kinds of character: "Saved" becomes "Saved.", while "Saved!"
    // and "(see log)" stay as they are, since '!' and ')' come before '.'.
    if (message.isEmpty() || message.back().unicode() <= QChar('.').unicode()) return message;
    return message + '.';
}

void ShowModalMessage(const QString& text) {
    Dialogs().ShowModalMessage(text);
}

QString QtFileFilter(const QString& filter) {
    const QStringList parts = filter.split('|');
    QStringList entries;
    // Parts are paired left to right, and a trailing part with no pair is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) entries << parts[i] + " (" + parts[i + 1] + ")";
    return entries.isEmpty() ? filter : entries.join(";;");
}
