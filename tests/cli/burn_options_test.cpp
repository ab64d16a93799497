// SPDX-License-Identifier: Apache-2.0
// vardo-burn's --help and its parser: the one says what the other takes, and each option
// reaches what it sets.
#include "cli/burn_options.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>

#include "support/named_case.h"

// Each line of BurnUsage() that starts an option entry is turned into a command of just that
// option, plus a placeholder value when the help names one. The parser may still refuse the
// command for other reasons, such as a value it cannot read or no image. Only the "Unknown option"
// and "Missing value" answers fail the test, so what is checked is that the option is recognised,
// not that the command is whole.
TEST(BurnOptions, EveryOptionHelpNamesIsOneTheParserTakes) {
    // An entry starts with two spaces and then either "-x, " or four spaces before the long name.
    // Captures are 1 for the short letter, 2 for the long name and 3 for a value word after one
    // space, so "  -n, --name VALUE" gives "n", "name" and "VALUE".
    const QRegularExpression head(R"(^  (?:-(\w), |    )--([\w-]+)(?: (\S+))?)");
    int named = 0;
    for (const QString& line : BurnUsage().split('\n')) {
        const QRegularExpressionMatch m = head.match(line);
        if (!m.hasMatch()) continue;
        ++named;
        QStringList args{"vardo-burn", "--" + m.captured(2)};
        // The placeholder "x" only fills the value's slot; a parser that rejects it as a value
        // still does not answer "Missing value".
        if (!m.captured(3).isEmpty()) args << "x";
        const QString error = ParseBurnOptions(args).Error;
        EXPECT_FALSE(error.startsWith("Unknown option")) << line.toStdString();
        EXPECT_FALSE(error.startsWith("Missing value")) << line.toStdString();
        if (!m.captured(1).isEmpty()) {
            // The short form is checked only for recognition, because the argument list is reused
            // with the long name swapped out.
            args[1] = "-" + m.captured(1);
            EXPECT_FALSE(ParseBurnOptions(args).Error.startsWith("Unknown option"))
                << line.toStdString();
        }
    }
    // If the help layout stops matching the pattern, the loop checks nothing, and this count then
    // catches it. The seventeen table rows below and the --fields test together also make
    // eighteen.
    EXPECT_EQ(named, 18);
    // An option --help does not name is not taken.
    EXPECT_TRUE(ParseBurnOptions({"vardo-burn", "--verbose"}).Error.startsWith("Unknown option"));
}

TEST(BurnOptions, HelpListsEachExitStatusOnceWithinEightyColumns) {
    const QString help = BurnUsage();
    // No line may be longer than 79 characters, so the help fits an 80-column terminal without
    // wrapping.
    for (const QString& line : help.split('\n')) EXPECT_LE(line.size(), 79) << line.toStdString();
    // Only the text after the first heading is taken; if the heading appeared twice, section 1
    // would stop at the second one, hence the count check at the end.
    const QString statuses = help.section("Exit status:\n", 1);
    QStringList listed;
    for (const QString& line : statuses.split('\n'))
        if (line.startsWith("  ") && line[2] != ' ') listed << line.section(' ', 2, 2);
    // The list fixes both which statuses there are and their order.
    EXPECT_EQ(listed, (QStringList{"0", "1", "2", "3", "130"}));
    EXPECT_EQ(help.count("Exit status:"), 1);
}

namespace {

// Some rows are accepted only when a field is given, so this one definition is reused for them.
const char* const kField = "serial@0x10:u32le:counter=1..9";
// A port and an image make a burning run. Rows without it (InitDatabase, Deliver, List, Help,
// Version) are commands that need no device.
const QStringList kRun{"-p", "jig1", "IMAGE"};

// Name labels the row, Args follow the program name, and Took checks the one member the option is
// meant to set.
struct TOptionCase {
    const char* Name;
    QStringList Args;
    std::function<bool(const TBurnOptions&)> Took;
};

class OptionTaken : public ::testing::TestWithParam<TOptionCase> {};

// Each option reaches what it sets: a name the parser reads under another spelling than the
// table's would leave it unset.
TEST_P(OptionTaken, SetsWhatItNames) {
    // The program name is prepended because the parser is handed a whole argv.
    const TParsedBurnOptions parsed = ParseBurnOptions(QStringList{"vardo-burn"} + GetParam().Args);
    // Every row's arguments must form a command the parser accepts with no error, which is why
    // some rows carry the options theirs is given with.
    ASSERT_EQ(parsed.Error, "");
    EXPECT_TRUE(GetParam().Took(parsed.Options));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionTaken,
    ::testing::Values(
        TOptionCase{"Port", kRun,
                    [](const TBurnOptions& o) {
                        // Besides the port, the word after the options has to land in Image and
                        // not count as a second port.
                        return o.Ports == QStringList{"jig1"} && o.Image == "IMAGE";
                    }},
        TOptionCase{"Count", QStringList{"-n", "3"} + kRun,
                    [](const TBurnOptions& o) { return o.Count == 3; }},
        TOptionCase{"Pace", QStringList{"--pace", "ack"} + kRun,
                    [](const TBurnOptions& o) { return o.Pace == TPaceMode::Ack; }},
        TOptionCase{"WaitForPort", QStringList{"--wait-for-port"} + kRun,
                    [](const TBurnOptions& o) { return o.WaitForPort; }},
        TOptionCase{"Record", QStringList{"--record", "r.csv"} + kRun,
                    [](const TBurnOptions& o) { return o.Record == "r.csv"; }},
        TOptionCase{"Field", QStringList{"--field", kField} + kRun,
                    [](const TBurnOptions& o) { return o.Fields.size() == 1; }},
        TOptionCase{"Ledger", QStringList{"--field", kField, "--ledger", "l.txt"} + kRun,
                    [](const TBurnOptions& o) { return o.Ledger == "l.txt"; }},
        TOptionCase{
            "Lease",
            QStringList{"--field", kField, "--ledger", "postgresql://h/db", "--lease", "5"} + kRun,
            [](const TBurnOptions& o) { return o.Lease == 5; }},
        TOptionCase{"Database", QStringList{"--database", "postgresql://h/db"} + kRun,
                    [](const TBurnOptions& o) { return o.Database == "postgresql://h/db"; }},
        TOptionCase{"Bench", QStringList{"--bench", "bench-3"} + kRun,
                    [](const TBurnOptions& o) { return o.Bench == "bench-3"; }},
        TOptionCase{"InitDatabase",
                    {"--database", "postgresql://h/db", "--init-database"},
                    [](const TBurnOptions& o) { return o.InitDatabase; }},
        TOptionCase{"Deliver",
                    {"--database", "postgresql://h/db", "--record", "r.csv", "--deliver"},
                    [](const TBurnOptions& o) { return o.Deliver; }},
        TOptionCase{"Json", QStringList{"--json"} + kRun,
                    [](const TBurnOptions& o) { return o.Json; }},
        TOptionCase{"List", {"--list"}, [](const TBurnOptions& o) { return o.List; }},
        TOptionCase{"Baud", QStringList{"--baud", "9600"} + kRun,
                    [](const TBurnOptions& o) { return o.Baud == 9600; }},
        TOptionCase{"Help", {"-h"}, [](const TBurnOptions& o) { return o.Help; }},
        TOptionCase{"Version", {"--version"}, [](const TBurnOptions& o) { return o.Version; }}),
    RowName());

// The definitions file holds one definition and one comment line, and exactly one field must
// result, so the comment line must add nothing.
TEST(OptionTakenFromAFile, FieldsReadsEachDefinition) {
    QTemporaryDir dir;
    QFile file(dir.filePath("fields"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(kField) + "\n# a comment\n");
    // The file is closed first so its bytes are written before the parser opens it by name.
    file.close();
    const TParsedBurnOptions parsed =
        ParseBurnOptions(QStringList{"vardo-burn", "--fields", file.fileName()} + kRun);
    ASSERT_EQ(parsed.Error, "");
    EXPECT_EQ(parsed.Options.Fields.size(), 1);
}

}  // namespace
