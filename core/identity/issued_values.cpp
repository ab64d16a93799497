// SPDX-License-Identifier: Apache-2.0
#include "core/identity/issued_values.h"

#include <QRegularExpression>

namespace {

bool InRun(const TIssuedValues::TRun& run, quint64 value) {
    return value >= run.First && value <= run.Last && (value - run.First) % run.Step == 0;
}

}  // namespace

std::map<quint64, TIssuedValues::TRun>::iterator TIssuedValues::Around(quint64 value) {
    auto it = mRuns.upper_bound(value);
    if (it == mRuns.begin()) return mRuns.end();
    --it;
    return value <= it->second.Last ? it : mRuns.end();
}

bool TIssuedValues::Contains(quint64 value) const {
    auto it = mRuns.upper_bound(value);
    if (it == mRuns.begin()) return false;
    return InRun(std::prev(it)->second, value);
}

std::optional<quint64> TIssuedValues::Highest() const {
    if (mRuns.empty()) return std::nullopt;
    return mRuns.rbegin()->second.Last;
}

void TIssuedValues::Add(quint64 value) {
    const auto around = Around(value);
    if (around != mRuns.end()) {
        const TRun run = around->second;
        if (InRun(run, value)) return;
        // Between two values of a run: the run is cut in two around it.
        const quint64 below = value - (value - run.First) % run.Step;
        mRuns.erase(around);
        mRuns[run.First] = {run.First, below, run.Step};
        mRuns[value] = {value, value, 1};
        const quint64 above = below + run.Step;
        mRuns[above] = {above, run.Last, run.Step};
        return;
    }
    // Next to a run: a counter's next value (or a list's, in either order), or a second value
    // that sets the run's step. No run overlaps another, since the value lies outside all.
    const auto above = mRuns.upper_bound(value);
    if (above != mRuns.begin()) {
        TRun& below = std::prev(above)->second;
        const bool single = below.First == below.Last;
        if (single || value - below.Last == below.Step) {
            if (single) below.Step = value - below.First;
            below.Last = value;
            return;
        }
    }
    if (above != mRuns.end()) {
        TRun run = above->second;
        if (run.First == run.Last || run.First - value == run.Step) {
            if (run.First == run.Last) run.Step = run.First - value;
            run.First = value;
            mRuns.erase(above);
            mRuns[value] = run;
            return;
        }
    }
    mRuns[value] = {value, value, 1};
}

void TIssuedValues::AddRun(const TRun& run) {
    // A summary read into an empty field, the usual case, is taken whole.
    if (mRuns.empty() || run.First > mRuns.rbegin()->second.Last) {
        mRuns[run.First] = run;
        return;
    }
    // Already held, as when a ledger reads a summary of what it had read itself.
    const auto around = Around(run.First);
    if (around != mRuns.end()) {
        const TRun& held = around->second;
        if (InRun(held, run.First) && run.Last <= held.Last &&
            (run.First == run.Last || run.Step % held.Step == 0))
            return;
    }
    // Else value by value: a step for each, the price of a rare case (a file put back
    // under a running ledger).
    for (quint64 v = run.First;; v += run.Step) {
        Add(v);
        if (run.Last - v < run.Step) break;
    }
}

void TIssuedValues::Merge(const TIssuedValues& other) {
    for (const auto& [first, run] : other.mRuns) AddRun(run);
}

QStringList TIssuedValues::Texts() const {
    QStringList texts;
    for (const auto& [first, run] : mRuns) {
        if (run.First == run.Last)
            texts << QString::number(run.First);
        else if (run.Step == 1)
            texts << QString("%1..%2").arg(run.First).arg(run.Last);
        else
            texts << QString("%1..%2/%3").arg(run.First).arg(run.Last).arg(run.Step);
    }
    return texts;
}

std::optional<TIssuedValues> TIssuedValues::FromTexts(const QStringList& texts) {
    static const QRegularExpression kRun("^(\\d+)(?:\\.\\.(\\d+)(?:/(\\d+))?)?$");
    TIssuedValues values;
    for (const QString& text : texts) {
        const QRegularExpressionMatch m = kRun.match(text);
        if (!m.hasMatch()) return std::nullopt;
        bool firstOk = false, lastOk = true, stepOk = true;
        TRun run;
        run.First = m.captured(1).toULongLong(&firstOk);
        run.Last = m.hasCaptured(2) ? m.captured(2).toULongLong(&lastOk) : run.First;
        run.Step = m.hasCaptured(3) ? m.captured(3).toULongLong(&stepOk) : 1;
        // As Texts() writes them: each run whole, and above the one before.
        if (!firstOk || !lastOk || !stepOk || run.Step == 0 || run.Last < run.First ||
            (run.Last - run.First) % run.Step != 0 ||
            (!values.IsEmpty() && run.First <= *values.Highest()))
            return std::nullopt;
        values.mRuns[run.First] = run;
    }
    return values;
}
