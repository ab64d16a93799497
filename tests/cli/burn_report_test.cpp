// SPDX-License-Identifier: Apache-2.0
// What vardo-burn prints for people: words, not the JSON's.
#include "cli/burn_report.h"

#include <gtest/gtest.h>

// In OutcomeText, TimedOut becomes the words "timed out", and Ended minus Started, 10000 ms,
// prints as "10.0 s". The message closes the line in brackets. The 0 in "0 of 15" comes from no
// member set here.
TEST(BurnReport, ADeviceLineSaysHowItEndedInWords) {
    TDeviceOutcome o;
    o.Result = TDeviceResult::TimedOut;
    o.Blocks = 15;
    o.FramesSent = 12;
    o.Resends = 11;
    o.Started = QDateTime::currentDateTime();
    o.Ended = o.Started.addMSecs(10000);
    o.Message = "No acknowledgement for 10 s";
    EXPECT_EQ(OutcomeText(o),
              "timed out: 0 of 15 blocks, 12 frames, 11 resends, 10.0 s "
              "(No acknowledgement for 10 s)");
    // The JSON event name stays in its underscore form while the text line uses words.
    EXPECT_EQ(OutcomeEvent(o.Result), "timed_out");  // the JSON keeps its word
}

TEST(BurnReport, ALiveLineSaysItsStateInWords) {
    TLiveStation live;
    live.Port = "jig3";
    live.Status.State = TStationState::PortLost;
    // With 4 and 80 passed, the line must open with the port, two spaces and then the state in
    // words.
    EXPECT_TRUE(LiveLine(live, 4, 80).startsWith("jig3  port lost"))
        << LiveLine(live, 4, 80).toStdString();
}
