// SPDX-License-Identifier: Apache-2.0
// The real window for the benchmark and the soak: made as program start makes it, its port
// opened, its runs driven step by step.
#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "sim/sim_process.h"
#include "support/script.h"
#include "window/frm_main.h"
#include "window/ht_class.h"

// The window as program start makes it, with its port open on `path`.
class TWindow {
  public:
    explicit TWindow(const QString& path);
    ~TWindow();
    TFrmMain& operator*() { return *mForm; }
    TFrmMain* operator->() { return mForm.get(); }

  private:
    TFrm_HtClass mHtClass;
    std::unique_ptr<TFrmMain> mForm;
};

// Clicks "UpdateFirmWare" and works through the script; says on stderr which step was missed.
void Run(TWindow& w, TScript& script, int timeoutMs);

// A random image of `bytes` bytes in `dir`; returns its path.
QString WriteImage(const QTemporaryDir& dir, int bytes);

// One frame as this process wrote it: from entering the write of its header to the return of
// the write of its tail, CLOCK_MONOTONIC.
struct TFrameWrite {
    qint64 StartUs = 0;
    qint64 EndUs = 0;
};

// The frames this process writes to a port, timed in the kernel at the write system call's
// tracepoints (perf), so that the tool's side of the line is timed without touching the tool.
class TFrameWriteTrace {
  public:
    ~TFrameWriteTrace();
    // False when perf cannot trace here (not installed, or not allowed).
    bool Start();
    // Ends the trace; the frames written since Start, in order.
    QList<TFrameWrite> Stop();

  private:
    QTemporaryDir mDir;
    QProcess mPerf;
};

// End of a frame to the start of the next, within each device, with the frames' kinds taken
// from the simulator's trace of the same run (block, last, stop); empty when the two do not
// hold the same number of frames.
QList<double> WrittenFrameGapsMs(const QList<TFrameWrite>& written,
                                 const QList<TSimEvent>& received);
