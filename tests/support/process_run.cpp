// SPDX-License-Identifier: Apache-2.0
#include "support/process_run.h"

#include <QProcess>

TProcessRun RunToEnd(const QString& program, const QStringList& args, int timeoutMs) {
    QProcess process;
    process.start(program, args);
    TProcessRun run;
    // Status is set only on a normal exit within the deadline; a crash, a kill or a failed start
    // leave it at -1.
    if (process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit)
        run.Status = process.exitCode();
    // A process still running is killed and waited for before its output is read, so what it
    // printed so far is kept.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    run.Out = process.readAllStandardOutput();
    run.Err = process.readAllStandardError();
    return run;
}
