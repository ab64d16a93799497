// SPDX-License-Identifier: Apache-2.0
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "child_process.h"

// posix_spawn takes the environment explicitly; passing environ gives the child the test program's
// own.
extern char** environ;

struct TChildProcess::TState {
    pid_t Pid = -1;
    std::optional<int> Status;
};

TChildProcess::TChildProcess(const std::string& role, const std::vector<std::string>& args)
    : mState(new TState) {
    // On Linux /proc/self/exe names this very program, so the child runs the same test binary, and
    // main sees "--child" as its first argument and `role` as its second.
    std::vector<std::string> words = {"/proc/self/exe", "--child", role};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into `words`, so `words` must outlive the posix_spawn call.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // Resetting Pid to -1 makes Started() false, and RequestStop and Kill then aim at -1.
    if (posix_spawn(&mState->Pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0)
        mState->Pid = -1;
}

TChildProcess::~TChildProcess() {
    // A started child that was never reaped is killed and reaped, so it outlives neither this
    // object nor its lock.
    if (Started() && !mState->Status) {
        Kill();
        Wait(10000);
    }
    delete mState;
}

bool TChildProcess::Started() const {
    return mState->Pid > 0;
}

// waitpid with WNOHANG is polled every 5 ms until the deadline. Once reaped, the status is cached
// because the pid cannot be waited for again. A death by signal becomes 128 plus its number:
// SIGKILL (9) gives 137, the same code Kill() leaves on Windows.
std::optional<int> TChildProcess::Wait(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!mState->Status) {
        int status = 0;
        const pid_t done = waitpid(mState->Pid, &status, WNOHANG);
        if (done == mState->Pid)
            mState->Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        else if (std::chrono::steady_clock::now() > deadline)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return mState->Status;
}

void TChildProcess::Kill() {
    kill(mState->Pid, SIGKILL);
}

bool TChildProcess::RequestStop(int request) {
    return kill(mState->Pid, request) == 0;
}

std::vector<TStopRequest> StopRequests() {
    return {{"SIGINT", SIGINT, true}, {"SIGTERM", SIGTERM, true}, {"SIGHUP", SIGHUP, true}};
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void EndWithParent() {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have gone before the call.
    if (getppid() == 1) _exit(1);
}

bool WaitReady(TNativeHandle handle, int ms) {
    pollfd watched{handle, POLLIN, 0};
    // The signal that makes the pipe readable also cuts the wait short.
    int ready;
    do ready = poll(&watched, 1, ms);
    while (ready < 0 && errno == EINTR);
    // A time-out (0) and any error other than EINTR (-1) both count as not ready.
    return ready > 0;
}
