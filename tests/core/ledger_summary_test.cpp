// SPDX-License-Identifier: Apache-2.0
// A ledger with a long history: summed up from time to time, so that a start reads from the
// last summary on, and every promise of the ledger still holds across its summaries.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <vector>

#include "core/identity/ledger.h"
#include "ledger_fixture.h"
#include "support/files.h"
#include "support/ledger_history.h"
#include "support/named_case.h"
#include "support/parsed.h"

namespace {

constexpr quint64 kFirstSerial = 1000;
constexpr quint64 kFirstMac = 0x70B3D5A00000;
// Enough devices for several summaries' worth of lines.
constexpr qint64 kHistoryDevices = 8000;

class LedgerSummary : public LedgerFile {
  protected:
    LedgerSummary()
        : mHistory({{"serial", kFirstSerial}, {"mac", kFirstMac}}),
          mFields{ParsedField("serial@0:u32le:counter=1000..99999999"),
                  ParsedField("mac@8:mac:counter=70B3D5A00000..70B3D5AFFFFF")} {}

    // One device's values, and how it ended.
    QList<quint64> Device(TLedger& ledger, const QString& station = "/dev/ttyUSB0") {
        QString error;
        const auto values = ledger.Issue(mFields, station, &error);
        EXPECT_TRUE(values) << error.toStdString();
        if (!values) return {};
        EXPECT_TRUE(ledger.End(*values, station, "done", &error)) << error.toStdString();
        return {values->at(0).Value, values->at(1).Value};
    }
    // The file's lines of one event.
    QList<QJsonObject> Events(const QString& event) const {
        QList<QJsonObject> events;
        for (const QByteArray& line : ReadFile(Path()).split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value("event").toString() == event) events << o;
        }
        return events;
    }
    // The first line from `offset` on made unreadable: a start that read it would refuse the
    // ledger.
    void MarUnreadable(qsizetype offset) {
        QByteArray bytes = ReadFile(Path());
        bytes.replace(bytes.indexOf("{\"event\":\"issued\"", offset), 5, "xxxxx");
        WriteFile(Path(), bytes);
    }
    // Where the file's last summary line begins.
    qint64 LastSummaryAt() const {
        return ReadFile(Path()).lastIndexOf("\n{\"event\":\"summary\"") + 1;
    }

    TLedgerHistory mHistory;
    QList<TFieldDef> mFields;
};

TEST_F(LedgerSummary, AnOlderLedgersHistoryIsReadOnceAndSummedUpAndEveryValueGoesOnFromIt) {
    ASSERT_TRUE(mHistory.Append(Path(), kHistoryDevices));
    const qint64 before = ReadFile(Path()).size();
    auto ledger = Open();
    // The start read it whole, and said what it read at the end, for the next start.
    const QList<QJsonObject> summaries = Events("summary");
    ASSERT_EQ(summaries.size(), 1);
    EXPECT_EQ(LastSummaryAt(), before);
    EXPECT_EQ(summaries[0]["line"].toInteger(), 1 + 4 * kHistoryDevices + 1);
    EXPECT_EQ(summaries[0]["fields"].toObject()["serial"].toArray().first().toString(),
              QString("%1..%2").arg(kFirstSerial).arg(kFirstSerial + kHistoryDevices - 1));
    EXPECT_EQ(Device(*ledger), (QList<quint64>{mHistory.Next(0), mHistory.Next(1)}));
    // And the next start, from that summary.
    EXPECT_EQ(Device(*Open()), (QList<quint64>{mHistory.Next(0) + 1, mHistory.Next(1) + 1}));
    // Every value's line is still there, with how its device ended.
    EXPECT_EQ(Events("issued").size(), 2 * (kHistoryDevices + 2));
    EXPECT_EQ(Events("ended").size(), 2 * (kHistoryDevices + 2));
}

TEST_F(LedgerSummary, AStartDoesNotReadTheHistoryBeforeTheLastSummary) {
    ASSERT_TRUE(mHistory.Append(Path(), kHistoryDevices));
    Open();
    MarUnreadable(1000);
    EXPECT_EQ(Device(*Open()), (QList<quint64>{mHistory.Next(0), mHistory.Next(1)}));
}

TEST_F(LedgerSummary, SummariesComeAsTheLedgerGrowsAndEachSaysItsLine) {
    ASSERT_TRUE(mHistory.AppendUpTo(Path(), TLedger::kSummaryEveryBytes - 2000));
    auto ledger = Open();
    EXPECT_TRUE(Events("summary").isEmpty());
    QList<quint64> serials;
    while (Events("summary").isEmpty() && serials.size() < 100) serials << Device(*ledger).value(0);
    ASSERT_EQ(Events("summary").size(), 1);
    // Written after the lines it sums up, and it names its own line.
    const QList<QByteArray> lines = ReadFile(Path()).split('\n');
    const qint64 line = Events("summary")[0]["line"].toInteger();
    EXPECT_TRUE(lines.value(line - 1).startsWith("{\"event\":\"summary\"")) << line;
    EXPECT_TRUE(ReadFile(Path())
                    .left(LastSummaryAt())
                    .contains("\"value\":\"" + QByteArray::number(serials.last()) + "\""));
    // A start from it goes on past everything.
    EXPECT_EQ(Device(*Open()).value(0), serials.last() + 1);
}

TEST_F(LedgerSummary, AListFieldKeepsTheValuesItGaveOutAcrossASummary) {
    const TFieldDef list =
        ParsedField("code@0:u8:list=" + WriteFile(mDir.filePath("codes"), "9\n3\n7\n5\n"));
    QString error;
    auto ledger = Open();
    ASSERT_TRUE(ledger->Issue({list}, "p", &error));
    ASSERT_TRUE(ledger->Issue({list}, "p", &error));
    ASSERT_TRUE(mHistory.Append(Path(), kHistoryDevices));
    Open();
    ASSERT_EQ(Events("summary").size(), 1);
    EXPECT_TRUE(Events("summary")[0]["fields"].toObject().contains("code"));
    const auto next = Open()->Issue({list}, "p", &error);
    ASSERT_TRUE(next) << error.toStdString();
    EXPECT_EQ(next->first().Value, 7u);
}

TEST_F(LedgerSummary, ASummaryLargerThanALedgersStretchWaitsForAsManyLinesAgain) {
    // A list's scattered values: a summary of over 1 MiB.
    QStringList codes;
    for (int i = 0; i < 150000; ++i) codes << QString("\"%1\"").arg(i * 2);
    WriteFile(Path(), "{\"vardo_ledger\":1}\n{\"event\":\"summary\",\"fields\":{\"code\":[" +
                          codes.join(',').toUtf8() + "]},\"line\":2}\n");
    ASSERT_GT(ReadFile(Path()).size(), TLedger::kSummaryEveryBytes);
    auto ledger = Open();
    for (int i = 0; i < 5; ++i) Device(*ledger);
    EXPECT_EQ(Events("summary").size(), 1);
    const TFieldDef code =
        ParsedField("code@0:u32le:list=" + WriteFile(mDir.filePath("codes"), "4\n5\n6\n"));
    QString error;
    const auto next = Open()->Issue({code}, "p", &error);
    ASSERT_TRUE(next) << error.toStdString();
    EXPECT_EQ(next->first().Value, 5u);
}

TEST_F(LedgerSummary, AFileCutBackUnderARunningLedgerIssuesNothingAgain) {
    ASSERT_TRUE(mHistory.Append(Path(), kHistoryDevices));
    auto ledger = Open();
    const qint64 summed = ReadFile(Path()).size();
    for (int i = 0; i < 3; ++i) Device(*ledger);
    // Put back as it was before those three: they stay known to the ledger that gave them.
    ASSERT_TRUE(QFile::resize(Path(), summed));
    EXPECT_EQ(Device(*ledger), (QList<quint64>{mHistory.Next(0) + 3, mHistory.Next(1) + 3}));
}

// A crash while a summary was being written: the line was never whole, so a start reads from
// the summary before it (or from the beginning), and ends the cut line.
struct TCutCase {
    const char* Name;
    int Summaries;    // whole ones written before the cut one is cut
    double CutShare;  // how much of the cut summary reached the disk
};

class SummaryCutShort : public LedgerSummary, public ::testing::WithParamInterface<TCutCase> {};

TEST_P(SummaryCutShort, IssuesNothingTwiceAndIsMended) {
    for (int i = 0; i <= GetParam().Summaries; ++i) {
        ASSERT_TRUE(mHistory.Append(Path(), kHistoryDevices));
        Open();
    }
    if (GetParam().Summaries > 0) MarUnreadable(1000);
    const QByteArray whole = ReadFile(Path());
    const qint64 at = LastSummaryAt();
    const qint64 summaryBytes = whole.size() - at;
    const qint64 reached = qMax<qint64>(1, qint64(GetParam().CutShare * (summaryBytes - 1)));
    ASSERT_TRUE(QFile::resize(Path(), at + reached));
    EXPECT_EQ(Device(*Open()), (QList<quint64>{mHistory.Next(0), mHistory.Next(1)}));
    EXPECT_EQ(Events("mended").size(), 1);
    EXPECT_EQ(Device(*Open()), (QList<quint64>{mHistory.Next(0) + 1, mHistory.Next(1) + 1}));
}

INSTANTIATE_TEST_SUITE_P(Cases, SummaryCutShort,
                         ::testing::Values(TCutCase{"TheFirstAtItsFirstByte", 0, 0.0},
                                           TCutCase{"TheFirstInItsMiddle", 0, 0.5},
                                           TCutCase{"TheFirstBeforeItsLineEnd", 0, 1.0},
                                           TCutCase{"TheSecondInItsMiddle", 1, 0.5},
                                           TCutCase{"TheSecondBeforeItsLineEnd", 1, 1.0}),
                         RowName());

TEST_F(LedgerSummary, TwoHoldersOneWritingASummaryNeverIssueAValueTwice) {
    // Near a summary: one of the two writes it while the other issues.
    ASSERT_TRUE(mHistory.AppendUpTo(Path(), TLedger::kSummaryEveryBytes - 20000));
    constexpr int kThreads = 4;
    constexpr int kEach = 40;
    std::vector<std::shared_ptr<TLedger>> ledgers{Open(), Open()};
    std::vector<QList<quint64>> got(kThreads);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([&, t] {
            const QString station = QString("/dev/ttyUSB%1").arg(t);
            for (int i = 0; i < kEach; ++i) got[t] << Device(*ledgers[t % 2], station).value(0);
        }));
        threads.back()->start();
    }
    for (auto& t : threads) ASSERT_TRUE(t->wait(120000));
    EXPECT_GE(Events("summary").size(), 1);
    QSet<quint64> all;
    for (const QList<quint64>& values : got)
        for (quint64 v : values) all.insert(v);
    EXPECT_EQ(all.size(), kThreads * kEach);
    EXPECT_EQ(*std::min_element(all.begin(), all.end()), mHistory.Next(0));
    // A start after them, from the summary one of them wrote, goes on past them all.
    EXPECT_EQ(Device(*Open()).value(0), mHistory.Next(0) + kThreads * kEach);
}

}  // namespace
