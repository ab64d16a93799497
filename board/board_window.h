// SPDX-License-Identifier: Apache-2.0
// The station board's window: its panels (the run's controls, records and database, device
// identity, ports, and the stations with their log) and the run's totals, and what each
// control does to the board and its settings. It never writes to a port: every station
// runs on a thread of its own.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <functional>

#include "board/board.h"
#include "board/board_settings.h"
#include "core/station/port_watch.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class TIdentityPanel;
class TPortsPanel;
class TRecordsPanel;
class TRunBar;
class TStationsPanel;

class TBoardWindow : public QMainWindow {
    Q_OBJECT
  public:
    TBoardWindow();
    ~TBoardWindow() override;

    TBoard& Board() { return mBoard; }
    // Asks the operator a yes-or-no question; a box in the program, a script in tests.
    std::function<bool(const QString& question)> Confirm;

    // What the controls do, for the keyboard, the mouse and tests alike.
    // Lists the ports now; the list also follows them by itself.
    void RefreshPorts();
    void AddPorts(const QStringList& ports);
    void AddSelectedPorts();
    void AddAllPorts();
    void RemoveSelected();
    void MoveSelected(int delta);
    void ChooseImage();
    void SetImage(const QString& path);
    void ChooseRecord();
    // Records to `path`, or not; the path is kept while recording is off.
    void SetRecord(const QString& path, bool on);
    void SetRecording(bool on);
    void SetPace(TPaceMode pace);
    // Each device's identity: the field definitions, one a line, and their ledger.
    void SetFields(const QStringList& definitions);
    void ChooseLedger();
    void SetLedger(const QString& path);
    // The line's database for the records, and whether the ledger is there too.
    void SetDatabase(const QString& address);
    void SetLedgerInDatabase(bool on);
    void SetLocked(bool locked);
    void StartAll();
    void StopAll();
    void ToggleStation(int row);
    void ToggleSelected();
    int SelectedRow() const;
    void SelectRow(int row);

    // Brings the view up to date with the board; the refresh timer calls it when the
    // board has changed.
    void ShowBoard();

    // The panels' controls, for the keyboard, screen readers and tests.
    QTableWidget* Table;
    QListWidget* PortList;
    QLineEdit* PortEdit;
    QPushButton* AddButton;
    QPushButton* AddAllButton;
    QPushButton* RefreshButton;
    QPushButton* RemoveButton;
    QPushButton* UpButton;
    QPushButton* DownButton;
    QPushButton* ImageButton;
    QLabel* ImageLabel;
    QComboBox* PaceBox;
    QCheckBox* RecordBox;
    QPushButton* RecordButton;
    QLabel* RecordLabel;
    QLineEdit* DatabaseEdit;
    QLabel* DatabaseLabel;  // reachable or not, and the rows that wait for it
    QCheckBox* LedgerInDatabaseBox;
    QPlainTextEdit* FieldsEdit;
    QPushButton* LedgerButton;
    QLabel* LedgerLabel;
    QLabel* FieldsLabel;  // each field's next value and how many are left
    QCheckBox* LockBox;
    QPushButton* StartAllButton;
    QPushButton* StopAllButton;
    QPlainTextEdit* Log;
    QLabel* Totals;
    QLabel* EmptyHint;  // in the table while it has no station

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateControls();
    void BindKeys();
    void Restore();
    void Save();
    void Fail(const QString& message);
    void ShowPorts(const QStringList& ports);
    void ShowLock();
    void ShowRecord();
    void ShowFields();

    TBoard mBoard;
    TPortWatch mWatch;
    TRunBar* mRunBar;
    TRecordsPanel* mRecords;
    TIdentityPanel* mIdentity;
    TPortsPanel* mPorts;
    TStationsPanel* mStations;
    QTimer mRefresh;
    QTimer mClock;
    QTimer mFieldsTyped;
    QString mRecordPath;
    QString mLedgerFile;  // kept while the ledger is in the database
    QString mBench;       // as the settings have it; empty: the host name
    bool mClosing = false;
    bool mRestoring = false;
    bool mStoreFailed = false;  // said once; the file is left as it is
};
