// SPDX-License-Identifier: Apache-2.0
// A station's failures in the operator's words: what went wrong, and what can be done.
#include "words/station_words.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/named_case.h"

namespace {

// The failure carries its kind, a text and an error code. Says is the exact sentence expected.
struct TWordsCase {
    const char* Name;
    TStationFailure Failure;
    const char* Says;
};

class FailureWords : public ::testing::TestWithParam<TWordsCase> {};

TEST_P(FailureWords, SayWhatWentWrongAndWhatToDo) {
    // The whole sentence must match, with nothing trimmed.
    EXPECT_EQ(FailureText(GetParam().Failure), GetParam().Says);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureWords,
    ::testing::Values(
        TWordsCase{"PortMissing",
                   {TFailureKind::PortMissing, "/dev/ttyUSB3", 0},
                   "/dev/ttyUSB3 is not there"},
        TWordsCase{"PortMissingAtOpen",
                   {TFailureKind::PortMissing, "No such file or directory", ENOENT},
                   "No such file or directory"},
        TWordsCase{"PortDenied",
                   {TFailureKind::PortDenied, "Permission denied", EACCES},
                   "Permission denied (the user must be in the group dialout: sudo adduser "
                   "$USER dialout, then log in again)"},
        TWordsCase{"PortBusy",
                   {TFailureKind::PortBusy, "Device or resource busy", EBUSY},
                   "Device or resource busy (another station or program has it open)"},
        TWordsCase{"PortGone",
                   {TFailureKind::PortGone, "Input/output error", EIO},
                   "the port went away (Input/output error)"},
        TWordsCase{"ImageChanged",
                   {TFailureKind::ImageChanged, "/srv/fw.bin", 0},
                   "the image /srv/fw.bin changed during the run"},
        TWordsCase{"RecordNotWritten",
                   {TFailureKind::RecordNotWritten, "cannot write the record file r.csv", 0},
                   "cannot write the record file r.csv"},
        TWordsCase{"FieldUsedUp",
                   {TFailureKind::FieldUsedUp, "the field SN has no value left", 0},
                   "the field SN has no value left"}),
    RowName());

}  // namespace
