// SPDX-License-Identifier: Apache-2.0
// The system's requests that a program stop become something its own loop waits on, so that
// it ends cleanly, with its stop frames sent, instead of being cut off inside a write.
// POSIX: SIGINT, SIGTERM and SIGHUP. Windows: Ctrl+C, Ctrl+Break and the console's close
// (log-off and shut-down reach only a console program without windows, which no Qt program
// is; they are taken alike where they come).
#pragma once

#include "core/platform/native_handle.h"

// One at a time in a process.
class TStopSignals {
  public:
    TStopSignals();  // throws std::runtime_error
    // Lets the system go on with what it asked: on Windows a console being closed waits
    // (up to the 5 s the system allows) until this is gone, then ends the process at once,
    // so this flushes the C library's output first.
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // Ready once a request has come: a pipe's read end to poll on POSIX, an event to wait
    // on Windows. Take() empties it.
    TNativeHandle Waitable() const { return mWaitable; }
    // How many requests came since the last look, without waiting.
    int Take();

  private:
    TNativeHandle mWaitable;
};
