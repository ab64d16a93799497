// SPDX-License-Identifier: Apache-2.0
#include "core/station/station_status.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/named_case.h"

namespace {

// Every outcome starts 1000 ms and ends 3500 ms after the epoch, so the expected LastDone below is
// known.
TDeviceOutcome Outcome(TDeviceResult result, qint32 flow) {
    TDeviceOutcome o;
    o.Result = result;
    o.Flow = flow;
    o.Started = QDateTime::fromMSecsSinceEpoch(1000);
    o.Ended = QDateTime::fromMSecsSinceEpoch(3500);
    return o;
}

// Each case replays its reports into a fresh status and then checks the resulting fields; HasLast
// says whether a last outcome was kept.
struct TStatusCase {
    const char* Name;
    std::function<void(TStationStatus&)> Reports;
    TStationState State;
    qint32 Devices;
    qint32 Flow;
    qint32 Block;
    qint32 Blocks;
    bool HasLast;
};

class StationStatusTable : public ::testing::TestWithParam<TStatusCase> {};

TEST_P(StationStatusTable, FollowsTheStationsReports) {
    TStationStatus s;
    GetParam().Reports(s);
    EXPECT_EQ(s.State, GetParam().State);
    EXPECT_EQ(s.Devices, GetParam().Devices);
    EXPECT_EQ(s.Flow, GetParam().Flow);
    EXPECT_EQ(s.Block, GetParam().Block);
    EXPECT_EQ(s.Blocks, GetParam().Blocks);
    EXPECT_EQ(s.Last.has_value(), GetParam().HasLast);
}

// The order a station reports a burn in: waiting, then the block count, then burning.
void Burning(TStationStatus& s, qint32 blocks) {
    s.StateChanged(TStationState::Waiting);
    s.BurnBegun(blocks);
    s.StateChanged(TStationState::Burning);
}

// Cases: progress is taken only while burning; a reset to block 0 after Stopping is refused and
// leaves block 3; progress before any burn is ignored; a new burn resets Block to 0 and takes the
// new block count; only Done outcomes count devices and set Flow; and a restart keeps the device
// count and last outcome while clearing Flow.
INSTANTIATE_TEST_SUITE_P(
    Cases, StationStatusTable,
    ::testing::Values(TStatusCase{"Idle", [](TStationStatus&) {}, TStationState::Idle, 0, 0, 0, 0,
                                  false},
                      TStatusCase{"ProgressWhileBurning",
                                  [](TStationStatus& s) {
                                      Burning(s, 5);
                                      // Progress reports with its return value whether the update
                                      // was taken.
                                      EXPECT_TRUE(s.Progress(3, 5, 1));
                                  },
                                  TStationState::Burning, 0, 0, 3, 5, false},
                      TStatusCase{"TheStopPathsResetIsNotProgress",
                                  [](TStationStatus& s) {
                                      Burning(s, 5);
                                      s.Progress(3, 5, 0);
                                      s.StateChanged(TStationState::Stopping);
                                      // The station resets progress to 0 on its way to a stop;
                                      // being refused keeps Block at 3 rather than 0.
                                      EXPECT_FALSE(s.Progress(0, 5, 0));
                                  },
                                  TStationState::Stopping, 0, 0, 3, 5, false},
                      TStatusCase{"ProgressBeforeTheBurnIsNotTaken",
                                  [](TStationStatus& s) { EXPECT_FALSE(s.Progress(2, 5, 0)); },
                                  TStationState::Idle, 0, 0, 0, 0, false},
                      TStatusCase{"ANewBurnStartsAtBlockZero",
                                  [](TStationStatus& s) {
                                      Burning(s, 5);
                                      s.Progress(5, 5, 0);
                                      s.DeviceFinished(Outcome(TDeviceResult::Done, 1));
                                      // After one Done device the second burn starts with Devices
                                      // and Flow at 1, Block back to 0 and Blocks at 7.
                                      Burning(s, 7);
                                  },
                                  TStationState::Burning, 1, 1, 0, 7, true},
                      TStatusCase{"OnlyDevicesDoneCountAndGiveTheFlow",
                                  [](TStationStatus& s) {
                                      s.DeviceFinished(Outcome(TDeviceResult::Done, 4));
                                      s.DeviceFinished(Outcome(TDeviceResult::TimedOut, 4));
                                      // TimedOut and Stopped outcomes leave Devices at 1 and Flow
                                      // at 4, but they still update Last.
                                      s.DeviceFinished(Outcome(TDeviceResult::Stopped, 4));
                                  },
                                  TStationState::Idle, 1, 4, 0, 0, true},
                      TStatusCase{"ARestartKeepsTheDevicesAndTheLastOutcome",
                                  [](TStationStatus& s) {
                                      Burning(s, 5);
                                      s.DeviceFinished(Outcome(TDeviceResult::Done, 2));
                                      // Restart returns the state to Idle and sets Flow back to 0,
                                      // but keeps Devices at 1 and the last outcome.
                                      s.Restart();
                                  },
                                  TStationState::Idle, 1, 0, 0, 0, true}),
    RowName());

// The Stopped outcome replaces the Done one as Last; LastDone holds the 3500 ms end time from
// Outcome.
TEST(StationStatus, TheLastOutcomeIsTheLatestHoweverItEnded) {
    TStationStatus s;
    s.DeviceFinished(Outcome(TDeviceResult::Done, 1));
    s.DeviceFinished(Outcome(TDeviceResult::Stopped, 1));
    ASSERT_TRUE(s.Last);
    EXPECT_EQ(s.Last->Result, TDeviceResult::Stopped);
    EXPECT_EQ(s.LastDone, QDateTime::fromMSecsSinceEpoch(3500));
}

}  // namespace
