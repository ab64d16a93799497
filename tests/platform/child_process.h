// SPDX-License-Identifier: Apache-2.0
// A second process for the platform's tests: this test program started again in one of
// its child roles (roles.h), so that a lock, a claim or a stop is seen across processes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/platform/native_handle.h"

class TChildProcess {
  public:
    // Starts this program with "--child" `role` `args`.
    TChildProcess(const std::string& role, const std::vector<std::string>& args);
    // Kills the child if it is still running.
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    bool Started() const;
    // The exit status, once the child ended within `ms`.
    std::optional<int> Wait(int ms);
    // Ends it as a crash would: none of its own code runs.
    void Kill();
    // Asks it to stop as the system would: one of StopRequests().
    bool RequestStop(int request);

  private:
    struct TState;
    TState* mState;
};

// The system's ways of asking a program to stop, each with its name: SIGINT, SIGTERM and
// SIGHUP on POSIX; Ctrl+C and Ctrl+Break on Windows. Wine (8.0) sends no Ctrl+Break: there
// `Sendable` is false.
struct TStopRequest {
    const char* Name;
    int Request;
    bool Sendable;
};
std::vector<TStopRequest> StopRequests();

// `handle` became ready within `ms`: a descriptor readable, an event set.
bool WaitReady(TNativeHandle handle, int ms);

// This program's arguments in UTF-8 (Windows gives main() its ANSI code page's).
std::vector<std::string> ProgramArguments(int argc, char** argv);
// Called by a child first: it ends with the test program that started it, however that
// ends (a time-out kills it), instead of holding its lock on for minutes.
void EndWithParent();
