// SPDX-License-Identifier: Apache-2.0
// vardo-burn's --help and its parser: the one says what the other takes.
#include "cli/burn_options.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

TEST(BurnOptions, EveryOptionHelpNamesIsOneTheParserTakesAndTheOtherWayRound) {
    const QRegularExpression head(R"(^  (?:-(\w), |    )--([\w-]+)(?: (\S+))?)");
    int named = 0;
    for (const QString& line : BurnUsage().split('\n')) {
        const QRegularExpressionMatch m = head.match(line);
        if (!m.hasMatch()) continue;
        ++named;
        QStringList args{"vardo-burn", "--" + m.captured(2)};
        if (!m.captured(3).isEmpty()) args << "x";
        const QString error = ParseBurnOptions(args).Error;
        EXPECT_FALSE(error.startsWith("Unknown option")) << line.toStdString();
        EXPECT_FALSE(error.startsWith("Missing value")) << line.toStdString();
        if (!m.captured(1).isEmpty()) {
            args[1] = "-" + m.captured(1);
            EXPECT_FALSE(ParseBurnOptions(args).Error.startsWith("Unknown option"))
                << line.toStdString();
        }
    }
    EXPECT_EQ(named, 18);
    // An option --help does not name is not taken.
    EXPECT_TRUE(ParseBurnOptions({"vardo-burn", "--verbose"}).Error.startsWith("Unknown option"));
}

TEST(BurnOptions, HelpListsEachExitStatusOnceWithinEightyColumns) {
    const QString help = BurnUsage();
    for (const QString& line : help.split('\n')) EXPECT_LE(line.size(), 79) << line.toStdString();
    const QString statuses = help.section("Exit status:\n", 1);
    QStringList listed;
    for (const QString& line : statuses.split('\n'))
        if (line.startsWith("  ") && line[2] != ' ') listed << line.section(' ', 2, 2);
    EXPECT_EQ(listed, (QStringList{"0", "1", "2", "3", "130"}));
    EXPECT_EQ(help.count("Exit status:"), 1);
}
