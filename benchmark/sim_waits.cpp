// SPDX-License-Identifier: Apache-2.0
#include "benchmark/sim_waits.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QStringList>

#include "benchmark/figures.h"
#include "core/base/event_loop.h"
#include "sim/sim_process.h"

namespace {

constexpr int kWindowMs = 3000;
constexpr int kBacklogBytes = 64 * 1024;

struct TWaitCase {
    const char* Key;
    const char* Label;
    QStringList Args;
    bool Backlog;  // the tool writes more than the simulator may read at its line rate
};

// The simulator's CPU seconds a wall second over the window, once it is set going.
double CpuPerWall(const TWaitCase& c) {
    TSimProcess sim;
    if (!sim.Start(c.Args)) return -1;
    const int line = ::open(qPrintable(sim.DevicePath()), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (line < 0) return -1;
    if (c.Backlog) {
        const QByteArray bytes(kBacklogBytes, '\0');
        // As much as the terminal takes now: the simulator then reads it at its rate.
        [[maybe_unused]] const ssize_t taken = ::write(line, bytes.constData(), bytes.size());
    }
    const double before = ProcessCpuSeconds(sim.Pid());
    QDeadlineTimer window(kWindowMs);
    while (!window.hasExpired()) PumpMessagesOrWait(int(window.remainingTime()));
    const double used = ProcessCpuSeconds(sim.Pid()) - before;
    ::close(line);
    return before < 0 ? -1 : used / (kWindowMs / 1000.0);
}

}  // namespace

void SimWaitsSection(TReport& report) {
    const TWaitCase cases[] = {
        {"sim_idle_cpu_per_wall", "nothing on the line", {}, false},
        {"sim_noise_cpu_per_wall",
         "sending 5000 noise bytes a second nobody reads",
         {"--noise", "5000"},
         false},
        {"sim_backlog_cpu_per_wall",
         "reading a backlog at 9600 baud",
         {"--baud", "9600", "--noise", "100"},
         true},
    };
    report.Section("vardo-sim's CPU a wall second while it waits");
    for (const TWaitCase& c : cases) report.Add(c.Key, c.Label, CpuPerWall(c), "", "<= 0.10");
}
