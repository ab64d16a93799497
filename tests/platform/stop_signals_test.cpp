// SPDX-License-Identifier: Apache-2.0
// Each way the system asks a program to stop reaches the program's own loop, which then
// sends its stop frames and ends by itself.
#include "core/platform/stop_signals.h"

#include <gtest/gtest.h>

#include <iostream>

#include "child_process.h"
#include "scratch.h"

namespace {
constexpr int kWaitMs = 60000;
}

TEST(StopSignals, EachStopRequestEndsARunWithItsStopFrames) {
    for (const TStopRequest& request : StopRequests()) {
        if (!request.Sendable) {
            std::cout << request.Name << " cannot be sent here; not tested\n";
            continue;
        }
        TScratch scratch;
        const std::string ready = scratch.Path("ready");
        const std::string out = scratch.Path("out");
        TChildProcess run("wait-stop", {ready, out});
        ASSERT_TRUE(WaitFor([&] { return !FileText(ready).empty(); }, kWaitMs)) << request.Name;
        ASSERT_TRUE(run.RequestStop(request.Request)) << request.Name;
        EXPECT_EQ(run.Wait(kWaitMs), 0) << request.Name;
        EXPECT_EQ(FileText(out), "stop frames after 1 request") << request.Name;
    }
}

TEST(StopSignals, NothingIsWaitingUntilARequestComes) {
    TStopSignals signals;
    EXPECT_FALSE(WaitReady(signals.Waitable(), 0));
    EXPECT_EQ(signals.Take(), 0);
}
