// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "sim/sim_process.h"
#include "support/named_case.h"
#include "support/process_run.h"

namespace {

// Rows here live in this unnamed namespace, where gtest looks for their printer.
using ::operator<<;

// Each row is an argument list the simulator must refuse, together with a part of the message its
// standard error must hold.
struct TBadLine {
    std::string Name;
    QStringList Args;
    QByteArray Message;
};

// A value after "=" counts as the option's value, so "--never-ack=yes" gives a flag a value and
// "--out=" gives an empty path. A bare word without dashes is reported as an unknown option.
const TBadLine kBadLines[] = {
    {"UnknownOption", {"--bogus"}, "unknown option '--bogus'"},
    {"StrayArgument", {"extra"}, "unknown option 'extra'"},
    {"MissingValue", {"--noise"}, "--noise wants a value"},
    {"NotANumber", {"--ack-delay", "soon"}, "--ack-delay wants a whole number"},
    {"OutOfRange", {"--baud", "5"}, "--baud wants a whole number from 10"},
    {"FlagWithAValue", {"--never-ack=yes"}, "--never-ack takes no value"},
    {"EmptyPath", {"--out="}, "--out wants a non-empty FILE"},
};

class SimBadOption : public ::testing::TestWithParam<TBadLine> {};

// A refused line must end with status 2, name the fault, point to --help, and write nothing to
// standard output.
TEST_P(SimBadOption, EndsWithStatusTwoAndSaysWhy) {
    const TProcessRun run = RunToEnd(TSimProcess::ProgramPath(), GetParam().Args, 5000);
    EXPECT_EQ(run.Status, 2);
    EXPECT_TRUE(run.Err.contains(GetParam().Message)) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("--help"));
    EXPECT_TRUE(run.Out.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Lines, SimBadOption, ::testing::ValuesIn(kBadLines), RowName());

TEST(SimHelp, ListsEveryOptionWithin80ColumnsAndEndsWithStatusZero) {
    const TProcessRun run = RunToEnd(TSimProcess::ProgramPath(), {"--help"}, 5000);
    EXPECT_EQ(run.Status, 0);
    // Each line of the help output, split on newlines, must fit within 80 columns.
    for (const QByteArray& line : run.Out.split('\n')) EXPECT_LE(line.size(), 80) << line.data();
    for (const char* option :
         {"--out FILE", "--out-dir DIR", "--trace FILE", "--link PATH", "--devices N",
          "--answer-after N", "--never-answer", "--drop-acks N", "--drop-every K", "--ack-delay MS",
          "--never-ack", "--noise RATE", "--vanish-after N", "--baud B", "--help", "--version"})
        EXPECT_TRUE(run.Out.contains(option)) << option;
}

TEST(SimVersion, IsTheSameAsTheBurnersAndEndsWithStatusZero) {
    const TProcessRun run = RunToEnd(TSimProcess::ProgramPath(), {"--version"}, 5000);
    EXPECT_EQ(run.Status, 0);
    // The whole output must be one line: the program's name, a space, the build's version macro
    // and a newline.
    EXPECT_EQ(run.Out, "vardo-sim " VARDO_VERSION "\n");
}

}  // namespace
