// SPDX-License-Identifier: Apache-2.0
#include "gui/dialogs.h"

#include <gtest/gtest.h>

#include "core/link/com_error.h"
#include "gui/guard.h"
#include "support/named_case.h"
#include "support/recorder.h"

// Name labels the generated test, Message goes to ErrorBoxText, and Shown is the text expected
// back.
struct TFullStopCase {
    const char* Name;
    QString Message;
    QString Shown;
};

class ErrorBoxFullStop : public ::testing::TestWithParam<TFullStopCase> {};

// From the rows: a full stop follows a letter, a digit, '/' or a Chinese character, but not ')',
// '!', ',' or an existing '.'. An empty message stays empty. '/' is U+002F, one above '.' at
// U+002E, while ',' is U+002C, below it.
TEST_P(ErrorBoxFullStop, AddsAFullStopOnlyAfterCharactersAboveIt) {
    EXPECT_EQ(ErrorBoxText(GetParam().Message), GetParam().Shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorBoxFullStop,
    ::testing::Values(
        TFullStopCase{"Letter", "Port Not Open", "Port Not Open."},
        TFullStopCase{"Parenthesis", "Unable to open com port (Error: 2)",
                      "Unable to open com port (Error: 2)"},
        TFullStopCase{"Exclamation", "Stop!", "Stop!"},
        TFullStopCase{"AlreadyFullStop", "Done.", "Done."}, TFullStopCase{"Slash", "a/", "a/."},
        TFullStopCase{"Digit", "Error 5", "Error 5."}, TFullStopCase{"Comma", "a,", "a,"},
        TFullStopCase{"Chinese", "没有找到串口", "没有找到串口."}, TFullStopCase{"Empty", "", ""}),
    RowName());

// The recorder is cleared first so errors from earlier tests do not count. Guarded catches the
// EComPort, control reaches the next line, and exactly one error is recorded, with a full stop
// added to its text.
TEST(Guard, ErrorEscapingAHandlerIsShownOnceAndGoesNoFurther) {
    TRecorder::Instance().Clear();
    bool after = false;
    Guarded([] { throw EComPort(ComError::NotOpen); });
    after = true;
    EXPECT_TRUE(after);
    EXPECT_EQ(TRecorder::Instance().Errors, QStringList{"Port Not Open."});
}

// A system error code is appended as " (Error: n)"; without one, the message stands bare.
TEST(ComError, AddsTheSystemErrorCodeWhenThereIsOne) {
    EXPECT_STREQ(EComPort(ComError::OpenFailed, 5).what(), "Unable to open com port (Error: 5)");
    EXPECT_STREQ(EComPort(ComError::NotOpen).what(), "Port Not Open");
}
