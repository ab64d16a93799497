// SPDX-License-Identifier: Apache-2.0
#include "core/platform/stop_signals.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace {

// The system ends a process 5 s after a console close, log-off or shut-down reached it;
// the program is given nearly all of that to stop.
constexpr DWORD kCloseGraceMs = 4500;

// Made once and kept for the process's life: a handler still waiting on them may outlive
// the TStopSignals that set them up.
HANDLE gArrived = CreateEventW(nullptr, TRUE, FALSE, nullptr);
HANDLE gLetGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
std::atomic<int> gCount{0};

// Runs on a thread the system starts for each event.
BOOL WINAPI OnControl(DWORD event) {
    ++gCount;
    SetEvent(gArrived);
    // Returning from these ends the process at once: the program's own stop comes first.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(gLetGo, kCloseGraceMs);
    return TRUE;
}

}  // namespace

TStopSignals::TStopSignals() : mWaitable(gArrived) {
    if (!gArrived || !gLetGo) throw std::runtime_error("no stop event");
    ResetEvent(gLetGo);
    if (!SetConsoleCtrlHandler(OnControl, TRUE)) throw std::runtime_error("no console handler");
}

TStopSignals::~TStopSignals() {
    SetConsoleCtrlHandler(OnControl, FALSE);
    std::fflush(nullptr);
    SetEvent(gLetGo);
}

int TStopSignals::Take() {
    ResetEvent(gArrived);
    return gCount.exchange(0);
}
