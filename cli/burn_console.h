// SPDX-License-Identifier: Apache-2.0
// Runs vardo-burn's stations and reports them: dated lines, a live view on a terminal, or
// JSON lines. It opens every port before any station sends, and works out the exit status.
#pragma once

#include <QList>
#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

#include "cli/burn_report.h"
#include "core/database/state_publisher.h"
#include "core/station/station_end.h"
#include "core/station/station_thread.h"

enum class TOutputMode { Text, Live, Json };

class TBurnConsole : public QObject {
    Q_OBJECT
  public:
    TBurnConsole(TOutputMode mode, const QList<TStationConfig>& stations);
    ~TBurnConsole() override;

    void Start();
    // A signal: the first stops every station, the next ends the program at once.
    void Interrupt();
    // Every station as the line's table shows it.
    QList<TStationReport> LineReports() const;
    // A line for the operator on stderr, the live view kept whole.
    void Say(const QString& text) { ErrorLine(text); }

  signals:
    void Finished(int exitStatus);
    // A station has finished a device, and its row (when recorded) is on disk.
    void DeviceFinished();

  private:
    struct TEntry {
        std::unique_ptr<TStationThread> Thread;
        TLiveStation Live;
        bool Opened = false;
        bool Ended = false;
        QList<TStationEnd> Ends;  // every end it has come to that was not as asked
        // Why its port did not open, or what ended its run when it did not end as asked.
        std::optional<TStationFailure> Failure;
        QString LedgerWait;  // why it waits for the ledger; empty: it does not

        bool Failed() const;
    };

    void Bind(int index);
    void OnOpened(int index, bool ok, const TStationFailure& failure);
    void OnEnded(int index);
    void Report(const QByteArray& json, const QString& dated);
    void ErrorLine(const QString& text);
    void WriteOut(const QByteArray& bytes);
    void ClearLive();
    void DrawLive();
    void Redraw();

    TOutputMode mMode;
    std::vector<TEntry> mEntries;
    int mPortWidth = 0;
    int mOpenReports = 0;
    bool mInterrupted = false;
    bool mGone = false;  // a port could not be opened: nothing runs
    int mLiveDrawn = 0;  // live lines on screen below the cursor's line
    bool mLiveDirty = false;
    QTimer mRedraw;
};
