// SPDX-License-Identifier: Apache-2.0
// A program run to its end, as a test runs the tools it checks.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct TProcessRun {
    int Status = -1;  // -1: crashed, or killed at the deadline
    QByteArray Out;
    QByteArray Err;
};

// Runs `program` with `args` until it ends or `timeoutMs` passes (then it is killed).
TProcessRun RunToEnd(const QString& program, const QStringList& args, int timeoutMs);
