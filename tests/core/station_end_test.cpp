// SPDX-License-Identifier: Apache-2.0
// The one rule of which ends fail a station, and the command line's exit status for a run.
#include "core/station/station_end.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/station/station_failure.h"
#include "support/named_case.h"

namespace {

using E = TStationEnd;

// A run's station ends and the exit status the command line must give for them.
struct TExitCase {
    const char* Name;
    QList<TStationEnd> Ends;
    int Status;
};

class RunExitStatus : public ::testing::TestWithParam<TExitCase> {};

TEST_P(RunExitStatus, IsThatOfItsHeaviestEnd) {
    EXPECT_EQ(ExitStatusOf(GetParam().Ends), GetParam().Status);
}

// Statuses rank 0 < 1 < 130 < 3: no station, or all ending as asked, gives 0; a device or run
// failure gives 1; an interruption outweighs a failure with 130; a port that would not open
// outweighs everything with 3. Position in the list does not matter, as the cases with the heavier
// end first show.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunExitStatus,
    ::testing::Values(TExitCase{"NoStation", {}, 0},
                      TExitCase{"AllAsAsked", {E::AsAsked, E::AsAsked}, 0},
                      TExitCase{"ADeviceFailed", {E::AsAsked, E::DeviceFailed}, 1},
                      TExitCase{"ARunFailed", {E::RunFailed, E::AsAsked}, 1},
                      TExitCase{
                          "InterruptedOutweighsAFailure", {E::DeviceFailed, E::Interrupted}, 130},
                      TExitCase{"APortThatWouldNotOpenOutweighsAll",
                                {E::Interrupted, E::RunFailed, E::NotOpened, E::AsAsked},
                                3}),
    RowName());

struct TDeviceCase {
    const char* Name;
    TDeviceResult Result;
    bool WaitsForPort;
    bool Fails;
};

class DeviceEnd : public ::testing::TestWithParam<TDeviceCase> {};

TEST_P(DeviceEnd, FailsItsStationOrNot) {
    EXPECT_EQ(DeviceFailsStation(GetParam().Result, GetParam().WaitsForPort), GetParam().Fails);
}

// Done and Stopped never fail a station; timeouts and errors always do. A lost device fails a
// station that ends, but not one set to wait for its port, since that station carries on when the
// port returns.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceEnd,
    ::testing::Values(TDeviceCase{"Done", TDeviceResult::Done, false, false},
                      TDeviceCase{"Stopped", TDeviceResult::Stopped, false, false},
                      TDeviceCase{"TimedOut", TDeviceResult::TimedOut, true, true},
                      TDeviceCase{"Error", TDeviceResult::Error, true, true},
                      TDeviceCase{"LostByAStationThatEnds", TDeviceResult::Lost, false, true},
                      TDeviceCase{"LostByAStationThatWaitsForItsPort", TDeviceResult::Lost, true,
                                  false}),
    RowName());

TEST(EndRules, OnlyTheOperatorsEndsDoNotFailAStation) {
    // On a mismatch the end is printed as its number.
    for (const TEndRule& rule : kEndRules)
        EXPECT_EQ(rule.Fails, rule.End != E::AsAsked && rule.End != E::Interrupted)
            << int(rule.End);
    // The table must have exactly five rules, so an end added to the enum without a rule fails
    // here.
    EXPECT_EQ(kEndRules.size(), 5);
}

TEST(PortOpenFailure, IsKnownByTheSystemsCode) {
    // The errno from opening the port picks the failure kind; any code not listed, including 0 and
    // EIO, falls back to PortUnusable.
    EXPECT_EQ(OpenFailureKind(ENOENT), TFailureKind::PortMissing);
    EXPECT_EQ(OpenFailureKind(EACCES), TFailureKind::PortDenied);
    EXPECT_EQ(OpenFailureKind(EBUSY), TFailureKind::PortBusy);
    EXPECT_EQ(OpenFailureKind(EIO), TFailureKind::PortUnusable);
    EXPECT_EQ(OpenFailureKind(0), TFailureKind::PortUnusable);
}

}  // namespace
