// SPDX-License-Identifier: Apache-2.0
#include "core/platform/signal_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// This is the handler's write end, global because a handler gets no object. A second TSignalPipe
// overwrites it.
int gWrite = -1;

void OnSignal(int) {
    const char byte = 1;
    // Nothing to do when the pipe is full: a byte is already waiting.
    [[maybe_unused]] ssize_t n = ::write(gWrite, &byte, 1);
}

}  // namespace

TSignalPipe::TSignalPipe() {
    int fds[2];
    // Non-blocking, so the handler never stalls on a full pipe and Take never waits on an empty
    // one.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no signal pipe");
    mRead = fds[0];
    gWrite = fds[1];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

TSignalPipe::~TSignalPipe() {
    // The handlers are dropped before the ends close, so no signal writes through a closed
    // descriptor.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    ::close(gWrite);
    ::close(mRead);
    gWrite = -1;
}

int TSignalPipe::Take() {
    int count = 0;
    char bytes[16];
    for (ssize_t n = ::read(mRead, bytes, sizeof bytes); n > 0;
         n = ::read(mRead, bytes, sizeof bytes))
        count += int(n);
    return count;
}

TSignalWatcher::TSignalWatcher(QObject* parent)
    : QObject(parent), mNotifier(mPipe.Fd(), QSocketNotifier::Read) {
    connect(&mNotifier, &QSocketNotifier::activated, this, [this] {
        // Take empties the pipe so the notifier stops firing, and a count of 0 emits nothing.
        if (const int count = mPipe.Take()) emit Arrived(count);
    });
}
