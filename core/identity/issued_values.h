// SPDX-License-Identifier: Apache-2.0
// The values a field has given out, kept as runs of evenly spaced values, so that a counter's
// ten million values take as little room as its first one. Exact: a value is in it only when
// it was added.
#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <optional>

class TIssuedValues {
  public:
    // Every value from First to Last, Step apart.
    struct TRun {
        quint64 First = 0;
        quint64 Last = 0;
        quint64 Step = 1;
    };

    void Add(quint64 value);
    void AddRun(const TRun& run);
    void Merge(const TIssuedValues& other);
    bool Contains(quint64 value) const;
    std::optional<quint64> Highest() const;
    bool IsEmpty() const { return mRuns.empty(); }
    int RunCount() const { return int(mRuns.size()); }

    // As a ledger's summary writes them: "7", "1000..43829" or "0..98/2", one a run.
    QStringList Texts() const;
    // Nullopt when a text is not a run.
    static std::optional<TIssuedValues> FromTexts(const QStringList& texts);

  private:
    // The run that holds `value` within its first and last, or end().
    std::map<quint64, TRun>::iterator Around(quint64 value);

    std::map<quint64, TRun> mRuns;  // by first value; no two overlap from first to last
};
