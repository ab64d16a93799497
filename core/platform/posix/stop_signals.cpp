// SPDX-License-Identifier: Apache-2.0
#include "core/platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// This is the write end for the handler, which gets no object. It stays -1 while no TStopSignals
// exists.
int gWrite = -1;

void OnSignal(int) {
    const char byte = 1;
    // Nothing to do when the pipe is full: a byte is already waiting.
    [[maybe_unused]] ssize_t n = ::write(gWrite, &byte, 1);
}

}  // namespace

TStopSignals::TStopSignals() {
    int fds[2];
    // Both ends are non-blocking. The handler never stalls on a full pipe, and Take stops at an
    // empty one instead of waiting.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no signal pipe");
    mWaitable = fds[0];
    gWrite = fds[1];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kStopSignals) sigaction(sig, &action, nullptr);
}

TStopSignals::~TStopSignals() {
    // Default handling returns before the pipe closes, so a late signal never writes to a closed
    // descriptor.
    for (int sig : kStopSignals) signal(sig, SIG_DFL);
    ::close(gWrite);
    ::close(mWaitable);
    gWrite = -1;
}

int TStopSignals::Take() {
    int count = 0;
    char bytes[16];
    // Each byte is one signal that found room, so two SIGINTs give 2. Reading ends at 0 or at -1,
    // which the empty pipe gives.
    for (ssize_t n = ::read(mWaitable, bytes, sizeof bytes); n > 0;
         n = ::read(mWaitable, bytes, sizeof bytes))
        count += int(n);
    return count;
}
