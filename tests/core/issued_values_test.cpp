// SPDX-License-Identifier: Apache-2.0
// The values a field has given out, kept as runs: exact, and small for a counter.
#include "core/identity/issued_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "support/named_case.h"

namespace {

// Added values go in in this order. Texts is the expected run list, and every value in In must be
// held while none in Out may be.
struct TRunsCase {
    const char* Name;
    QList<quint64> Added;
    QStringList Texts;
    QList<quint64> In;
    QList<quint64> Out;
};

class IssuedValuesTable : public ::testing::TestWithParam<TRunsCase> {};

// Besides holding exactly the added values, Highest must be their maximum, and the texts must read
// back into the same texts.
TEST_P(IssuedValuesTable, HoldExactlyWhatWasAddedInFewRuns) {
    TIssuedValues values;
    for (quint64 v : GetParam().Added) values.Add(v);
    EXPECT_EQ(values.Texts(), GetParam().Texts);
    for (quint64 v : GetParam().In) EXPECT_TRUE(values.Contains(v)) << v;
    for (quint64 v : GetParam().Out) EXPECT_FALSE(values.Contains(v)) << v;
    EXPECT_EQ(values.Highest(),
              *std::max_element(GetParam().Added.begin(), GetParam().Added.end()));
    // As a summary writes them and a start reads them back.
    const std::optional<TIssuedValues> read = TIssuedValues::FromTexts(values.Texts());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Texts(), GetParam().Texts);
}

// Both ends are included: Every(0, 98, 2) gives 0, 2, ..., 98.
QList<quint64> Every(quint64 first, quint64 last, quint64 step = 1) {
    QList<quint64> values;
    for (quint64 v = first; v <= last; v += step) values << v;
    return values;
}

// A run is written "first..last/step" with a step of 1 left out, and a single value bare. A
// repeated add changes nothing. Adding 5 between 4 and 6 of 0..8/2 gives 0..4/2, 5 and 6..8/2. A
// run reaching 2^64−1 is kept without wrapping.
INSTANTIATE_TEST_SUITE_P(
    Cases, IssuedValuesTable,
    ::testing::Values(
        TRunsCase{
            "ACounterIsOneRun", Every(1000, 1999), {"1000..1999"}, {1000, 1500, 1999}, {999, 2000}},
        TRunsCase{"ACounterWithAStep", Every(0, 98, 2), {"0..98/2"}, {0, 50, 98}, {51, 100}},
        TRunsCase{"OneValue", {7}, {"7"}, {7}, {6, 8}},
        TRunsCase{"AValueAddedTwice", {3, 3, 4}, {"3..4"}, {3, 4}, {2, 5}},
        TRunsCase{"AValueBetweenARunsValuesCutsItInThree",
                  {0, 2, 4, 6, 8, 5},
                  {"0..4/2", "5", "6..8/2"},
                  {0, 4, 5, 6, 8},
                  {3, 7, 10}},
        TRunsCase{"AListTakenDownwards", {5, 4, 3, 2}, {"2..5"}, {2, 5}, {1, 6}},
        TRunsCase{"AListOutOfOrder", {9, 3, 7}, {"3", "7", "9"}, {3, 7, 9}, {5, 8, 11}},
        TRunsCase{"TheTopOf64Bits",
                  {~quint64(0) - 1, ~quint64(0)},
                  {"18446744073709551614..18446744073709551615"},
                  {~quint64(0)},
                  {~quint64(0) - 2}}),
    RowName());

// The last value is 5000 + 9,999,999 × 2 = 20,004,998, and ten million values with one step make a
// single run.
TEST(IssuedValues, ACounterOfTenMillionValuesIsOneRun) {
    TIssuedValues values;
    for (quint64 v = 0; v < 10'000'000; ++v) values.Add(5000 + v * 2);
    EXPECT_EQ(values.RunCount(), 1);
    EXPECT_EQ(values.Texts(), QStringList{"5000..20004998/2"});
}

// "2..8/3" holds 2, 5 and 8. Merged with 1, 2, 3 and 10, the result holds exactly those six
// values.
TEST(IssuedValues, ARunReadIntoValuesAlreadyThereIsMergedExactly) {
    TIssuedValues values;
    for (quint64 v : {1, 2, 3, 10}) values.Add(v);
    values.Merge(*TIssuedValues::FromTexts({"2..8/3"}));
    for (quint64 v : {1, 2, 3, 5, 8, 10}) EXPECT_TRUE(values.Contains(v)) << v;
    for (quint64 v : {0, 4, 6, 7, 9, 11}) EXPECT_FALSE(values.Contains(v)) << v;
}

// A run's last value must lie on its step, so 0..5/2 is refused. Texts must be ascending and must
// not repeat or overlap. Empty, negative, open-ended and over-64-bit texts are refused too.
TEST(IssuedValues, TextsThatAreNoRunsAsWrittenAreRefused) {
    const QList<QStringList> refused{
        {""},       {"x"},      {"5..3"},          {"0..5/2"},
        {"1..2/0"}, {"-1"},     {"1.."},           {"99999999999999999999"},
        {"5", "3"}, {"3", "3"}, {"0..10", "5..20"}};
    for (const QStringList& texts : refused)
        EXPECT_FALSE(TIssuedValues::FromTexts(texts)) << texts.join(' ').toStdString();
}

// Against a plain set of every value, in an order of no pattern: the runs hold exactly the
// same values after any mixture of single values and merged runs.
TEST(IssuedValues, AgreeWithASetOfEveryValue) {
    // A fixed seed makes every run draw the same rounds, so a failure names a round that can be
    // repeated.
    std::mt19937_64 random(20261213);
    for (int round = 0; round < 200; ++round) {
        TIssuedValues values;
        std::set<quint64> expected;
        for (int i = 0; i < 60; ++i) {
            // About one draw in four merges a run whose last value lies k steps (k below 10) past
            // its first. Values stay below 199 + 3 × 9 = 227, so checking 0..239 covers every
            // value either side could hold.
            if (random() % 4 == 0) {
                TIssuedValues::TRun run;
                run.Step = 1 + random() % 3;
                run.First = random() % 200;
                run.Last = run.First + run.Step * (random() % 10);
                values.Merge(*TIssuedValues::FromTexts(
                    {QString("%1..%2/%3").arg(run.First).arg(run.Last).arg(run.Step)}));
                for (quint64 v = run.First; v <= run.Last; v += run.Step) expected.insert(v);
            } else {
                const quint64 v = random() % 200;
                values.Add(v);
                expected.insert(v);
            }
        }
        for (quint64 v = 0; v < 240; ++v)
            ASSERT_EQ(values.Contains(v), expected.count(v) == 1) << "round " << round << ": " << v;
        ASSERT_EQ(values.Highest(), *expected.rbegin());
        // Runs never outnumber distinct values, since each run holds at least one.
        ASSERT_LE(values.RunCount(), int(expected.size()));
        const std::optional<TIssuedValues> read = TIssuedValues::FromTexts(values.Texts());
        ASSERT_TRUE(read);
        ASSERT_EQ(read->Texts(), values.Texts());
    }
}

}  // namespace
