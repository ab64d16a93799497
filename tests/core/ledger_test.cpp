// SPDX-License-Identifier: Apache-2.0
// The ledger on its own: what it issues, what it keeps, and what it refuses.
#include "core/identity/ledger.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <vector>

#include "ledger_fixture.h"
#include "support/files.h"
#include "support/named_case.h"
#include "support/parsed.h"

namespace {

// Fixture for the ledger tests that need to issue a single field many times in a row.
class Ledger : public LedgerFile {
  protected:
    // Issues one field at a time on station "ttyUSB0" and collects the values. It stops at the
    // first refused issue and drops that error, so the list can be shorter than count. Tests
    // compare its length to count to see where a field ran out.
    QList<quint64> IssueAll(TLedger& ledger, const TFieldDef& field, int count) {
        QList<quint64> values;
        for (int i = 0; i < count; ++i) {
            QString error;
            const auto v = ledger.Issue({field}, "ttyUSB0", &error);
            if (!v) break;
            values.append(v->first().Value);
        }
        return values;
    }
};

// One row for FieldLeft. Next is the value expected to come next, and std::nullopt means the
// source has nothing left. Remaining is how many values are still to come.
struct TLeftCase {
    const char* Name;
    TFieldSource Source;
    QList<quint64> Issued;
    std::optional<quint64> Next;
    quint64 Remaining;
};

// Leaves Kind at its default, which the counter rows rely on. Step defaults to 1.
TFieldSource Counter(quint64 start, quint64 last, quint64 step = 1) {
    TFieldSource s;
    s.Start = start;
    s.Last = last;
    s.Step = step;
    return s;
}

// A list source gives its values in the order they are listed here, not in sorted order.
TFieldSource List(QList<quint64> values) {
    TFieldSource s;
    s.Kind = TFieldSource::TKind::List;
    s.Values = values;
    return s;
}

class FieldLeftTable : public ::testing::TestWithParam<TLeftCase> {};

// Builds the issued set from the row alone, with no ledger file, so only FieldLeft's arithmetic is
// tested.
TEST_P(FieldLeftTable, GoesOnPastEverythingIssued) {
    TIssuedValues issued;
    for (quint64 v : GetParam().Issued) issued.Add(v);
    const TFieldLeft left = FieldLeft(GetParam().Source, issued);
    EXPECT_EQ(left.Next, GetParam().Next);
    EXPECT_EQ(left.Remaining, GetParam().Remaining);
}

// Worked rows. Counter(1000, 1009) with 1000 and 1003 issued goes to 1004, leaving 1004..1009,
// which is 6 values; the gap at 1001..1002 is never filled. Counter(10, 20, 5) with 10 issued
// leaves 15 and 20. Values above a new range use it all up, and values below it leave it whole.
// The 64-bit rows check that the count does not wrap at the top: every value of 64 bits reports
// ~0, and an issued maximum leaves nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldLeftTable,
    ::testing::Values(
        TLeftCase{"FreshCounter", Counter(1000, 1009), {}, 1000, 10},
        TLeftCase{"CounterAfterItsHighest", Counter(1000, 1009), {1000, 1003}, 1004, 6},
        TLeftCase{"CounterWithAStep", Counter(10, 20, 5), {10}, 15, 2},
        TLeftCase{"CounterAboveAnEarlierRange", Counter(1, 100), {5000}, std::nullopt, 0},
        TLeftCase{"CounterBelowAnEarlierRangesStart", Counter(500, 600), {7}, 500, 101},
        TLeftCase{"CounterUsedUp", Counter(1, 3), {1, 2, 3}, std::nullopt, 0},
        TLeftCase{"CounterToTheTopOf64Bits",
                  Counter(~quint64(0) - 1, ~quint64(0)),
                  {~quint64(0)},
                  std::nullopt,
                  0},
        TLeftCase{"EveryValueOf64Bits", Counter(0, ~quint64(0)), {}, 0, ~quint64(0)},
        TLeftCase{"ListInItsOrder", List({9, 3, 7}), {9}, 3, 2},
        TLeftCase{"ListUsedUp", List({9, 3}), {3, 9}, std::nullopt, 0}),
    RowName());

// The second Open reads what the first one wrote, so the counter goes on at 1003. The file has one
// header line, then one issued line per value: 5 in all.
TEST_F(Ledger, IssuesConsecutiveValuesAndKeepsThemAcrossOpenings) {
    const TFieldDef serial = ParsedField("serial@0:u32le:counter=1000..1999");
    EXPECT_EQ(IssueAll(*Open(), serial, 3), (QList<quint64>{1000, 1001, 1002}));
    // Another process, another day: the ledger goes on where it was.
    EXPECT_EQ(IssueAll(*Open(), serial, 2), (QList<quint64>{1003, 1004}));
    const QByteArray journal = ReadFile(Path());
    EXPECT_TRUE(journal.startsWith("{\"vardo_ledger\":1}\n"));
    EXPECT_EQ(journal.count("\"event\":\"issued\""), 5);
}

// "{dec8}" pads the counter to eight digits, and the mac field comes out as colon-separated hex.
// End journals one result line per value, which is why "timed_out" appears twice for two fields.
TEST_F(Ledger, IssuesEveryFieldOfADeviceAtOnceAndJournalsHowItEnded) {
    const QList<TFieldDef> fields{ParsedField("serial@0:SN-{dec8}:counter=1..9"),
                                  ParsedField("mac@8:mac:counter=70B3D5A00000..70B3D5A000FF")};
    auto ledger = Open();
    QString error;
    const auto values = ledger->Issue(fields, "ttyUSB3", &error);
    ASSERT_TRUE(values) << error.toStdString();
    ASSERT_EQ(values->size(), 2);
    EXPECT_EQ(values->at(0).Text, "SN-00000001");
    EXPECT_EQ(values->at(1).Text, "70:B3:D5:A0:00:00");
    ASSERT_TRUE(ledger->End(*values, "ttyUSB3", "timed_out", &error)) << error.toStdString();
    const QByteArray journal = ReadFile(Path());
    EXPECT_TRUE(journal.contains("\"field\":\"mac\"")) << journal.toStdString();
    EXPECT_TRUE(journal.contains("\"station\":\"ttyUSB3\""));
    EXPECT_EQ(journal.count("\"result\":\"timed_out\""), 2);
    // A device that did not finish leaves a gap, never a value to issue again.
    const auto next = ledger->Issue(fields, "ttyUSB3", &error);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->at(0).Value, 2u);
}

// Field b has a single value. The second Issue is refused as a whole, so field a is not advanced
// either: only the two issued lines of the first device are in the file. The error names the field
// that is used up.
TEST_F(Ledger, AUsedUpFieldIssuesNothingForAnyField) {
    const QList<TFieldDef> fields{ParsedField("a@0:u8:counter=1..100"),
                                  ParsedField("b@1:u8:counter=1..1")};
    auto ledger = Open();
    QString error;
    ASSERT_TRUE(ledger->Issue(fields, "p", &error));
    EXPECT_FALSE(ledger->Issue(fields, "p", &error));
    EXPECT_EQ(error, "the values of the field b are used up");
    EXPECT_EQ(ReadFile(Path()).count("\"event\":\"issued\""), 2);
}

// Exactly 100 distinct values, with 100 as the highest and the counter starting at 1, means the
// values issued were 1..100, with no duplicates and no gaps.
TEST_F(Ledger, ThreadsAndLedgerObjectsSharingTheFileNeverIssueAValueTwice) {
    const TFieldDef serial = ParsedField("serial@0:u32le:counter=1..100000");
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    // Two objects stand for two processes; each is shared by two threads.
    std::vector<std::shared_ptr<TLedger>> ledgers{Open(), Open()};
    std::vector<QList<quint64>> got(kThreads);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(
            QThread::create([&, t] { got[t] = IssueAll(*ledgers[t % 2], serial, kEach); }));
        threads.back()->start();
    }
    for (auto& t : threads) ASSERT_TRUE(t->wait(60000));
    QSet<quint64> all;
    for (const QList<quint64>& values : got) {
        EXPECT_EQ(values.size(), kEach);
        for (quint64 v : values) all.insert(v);
    }
    EXPECT_EQ(all.size(), kThreads * kEach);
    EXPECT_EQ(*std::max_element(all.begin(), all.end()), quint64(kThreads * kEach));
}

// The partial line has no newline. The next start ends it with a newline and a mended line, treats
// the value in that line as never issued, and gives 2.
TEST_F(Ledger, ALineCutShortByACrashIsEndedAndTheLedgerGoesOn) {
    const TFieldDef serial = ParsedField("serial@0:u32le:counter=1..9");
    EXPECT_EQ(IssueAll(*Open(), serial, 1), QList<quint64>{1});
    // The write of the second value was cut short: it was never acknowledged.
    AppendFile(Path(), "{\"event\":\"issued\",\"field\":\"serial\",\"val");
    EXPECT_EQ(IssueAll(*Open(), serial, 1), QList<quint64>{2});
    EXPECT_TRUE(ReadFile(Path()).contains("\"val\n{\"event\":\"mended\"}\n"));
    // And the mended ledger is read again as it is.
    EXPECT_EQ(IssueAll(*Open(), serial, 1), QList<quint64>{3});
}

// Here the partial line does end in a newline, and it is still ended with a single mended line
// after it.
TEST_F(Ledger, AMendCutShortIsEndedAgainAndTheLedgerGoesOn) {
    const TFieldDef serial = ParsedField("serial@0:u32le:counter=1..9");
    EXPECT_EQ(IssueAll(*Open(), serial, 1), QList<quint64>{1});
    // A crash cut the second value's line, and then the write that was to end it.
    AppendFile(Path(), "{\"event\":\"issued\",\"field\":\"serial\",\"val\n");
    EXPECT_EQ(IssueAll(*Open(), serial, 1), QList<quint64>{2});
    EXPECT_TRUE(ReadFile(Path()).contains("\"val\n{\"event\":\"mended\"}\n"));
    EXPECT_EQ(IssueAll(*Open(), serial, 1), QList<quint64>{3});
}

// The file now holds only a header. The same object still gives 4, so what it issued before is
// kept in the object and not only read back from the file.
TEST_F(Ledger, AFileReplacedUnderItKeepsWhatThisLedgerIssued) {
    const TFieldDef serial = ParsedField("serial@0:u32le:counter=1..9");
    auto ledger = Open();
    EXPECT_EQ(IssueAll(*ledger, serial, 3), (QList<quint64>{1, 2, 3}));
    // An older copy put back in its place: the values issued since are not issued again.
    QFile::remove(Path());
    WriteFile(Path(), "{\"vardo_ledger\":1}\n");
    EXPECT_EQ(IssueAll(*ledger, serial, 1), QList<quint64>{4});
}

// Both an empty file and a header cut short are completed. The finished file starts with the full
// header followed by the first issued line.
TEST_F(Ledger, ALedgerCutShortAtItsBirthIsCompletedWithItsFirstValue) {
    for (const QByteArray& start : {QByteArray(), QByteArray("{\"vardo_led")}) {
        WriteFile(Path(), start);
        const TFieldDef serial = ParsedField("serial@0:u32le:counter=1..9");
        EXPECT_EQ(IssueAll(*Open(), serial, 1), QList<quint64>{1});
        EXPECT_EQ(IssueAll(*Open(), serial, 1), QList<quint64>{2});
        EXPECT_TRUE(ReadFile(Path()).startsWith("{\"vardo_ledger\":1}\n{\"event\":\"issued\""));
    }
}

// Says is a part of the expected error text, not the whole text.
struct TBadLedgerCase {
    const char* Name;
    QByteArray Bytes;
    const char* Says;
};

class LedgerRefused : public Ledger, public ::testing::WithParamInterface<TBadLedgerCase> {};

// A refused ledger is left byte for byte as it was.
TEST_P(LedgerRefused, AndNeverWritten) {
    WriteFile(Path(), GetParam().Bytes);
    QString error;
    EXPECT_FALSE(TLedger::Open(Path(), &error));
    EXPECT_TRUE(error.contains(GetParam().Says)) << error.toStdString();
    EXPECT_EQ(ReadFile(Path()), GetParam().Bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LedgerRefused,
    ::testing::Values(
        TBadLedgerCase{"NotALedger", "serial,1000\n", "line 1: it is not a ledger"},
        TBadLedgerCase{"GarbageLine",
                       "{\"vardo_ledger\":1}\nnot json\n{\"event\":\"issued\",\"field\":\"a\","
                       "\"value\":\"1\"}\n",
                       "line 2: it is not an entry"},
        TBadLedgerCase{"GarbageLastLine", "{\"vardo_ledger\":1}\nnot json\n",
                       "line 2: it is not an entry"},
        TBadLedgerCase{"EntryWithoutValue",
                       "{\"vardo_ledger\":1}\n{\"event\":\"issued\",\"field\":\"a\"}\n",
                       "line 2: an entry without its field or value"},
        TBadLedgerCase{"UnknownEntry", "{\"vardo_ledger\":1}\n{\"event\":\"forgotten\"}\n",
                       "line 2: an unknown entry"},
        TBadLedgerCase{"SummaryOfARunThatIsNone",
                       "{\"vardo_ledger\":1}\n{\"event\":\"summary\",\"fields\":{\"a\":[\"5..3\"]"
                       "},\"line\":2}\n",
                       "line 2: a summary that does not parse"},
        TBadLedgerCase{"SummaryWithoutItsLine",
                       "{\"vardo_ledger\":1}\n{\"event\":\"summary\",\"fields\":{}}\n",
                       "line 2: a summary that does not parse"},
        TBadLedgerCase{"SummaryWithAFieldThatIsNoList",
                       "{\"vardo_ledger\":1}\n{\"event\":\"summary\",\"fields\":{\"a\":\"1..5\"},"
                       "\"line\":2}\n",
                       "line 2: a summary that does not parse"},
        TBadLedgerCase{"ABadSummaryAfterAGoodOne",
                       "{\"vardo_ledger\":1}\n{\"event\":\"summary\",\"fields\":{\"a\":[\"1..5\"]},"
                       "\"line\":2}\n{\"event\":\"summary\",\"fields\":{\"a\":[7]},\"line\":3}\n",
                       "line 3: a summary that does not parse"},
        TBadLedgerCase{"SummaryInAFileThatIsNoLedger",
                       "serial,1000\n{\"event\":\"summary\",\"fields\":{},\"line\":2}\n",
                       "line 1: it is not a ledger"}),
    RowName());

}  // namespace
