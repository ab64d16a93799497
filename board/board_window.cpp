// SPDX-License-Identifier: Apache-2.0
#include "board/board_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "board/panels/identity_panel.h"
#include "board/panels/ports_panel.h"
#include "board/panels/records_panel.h"
#include "board/panels/run_bar.h"
#include "board/panels/stations_panel.h"
#include "core/database/database_address.h"
#include "core/link/settings_store.h"
#include "gui/dialogs.h"

namespace {

constexpr int kRefreshMs = 16;      // about one display frame
constexpr int kTypingRestMs = 400;  // the field lines are saved and read once typing rests
// Closing waits this long for the values a run took ahead to go back to the ledger.
constexpr int kCloseGiveBackMs = 500;

// Hours are neither padded nor wrapped, so 3725000 ms gives 3725 s and "1:02:05", and 90000000 ms
// gives "25:00:00".
QString Duration(qint64 ms) {
    const qint64 s = ms / 1000;
    return QString("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QChar('0'))
        .arg(s % 60, 2, 10, QChar('0'));
}

}  // namespace

// Controls are created before the keys are bound and before Restore, because Restore writes into
// them. Confirm is a plain member, so main can swap it for one that always answers yes.
TBoardWindow::TBoardWindow() {
    setWindowTitle("Vardo Stations");
    Confirm = [this](const QString& question) {
        return QMessageBox::question(this, "Vardo Stations", question) == QMessageBox::Yes;
    };
    CreateControls();
    BindKeys();
    // During a close, this handler calls close() again once nothing runs; closeEvent then finds no
    // running station, saves and accepts.
    connect(&mBoard, &TBoard::AllStopped, this, [this] {
        mRunBar->ShowImage();  // between runs the label follows the file again
        if (!mClosing) return;
        // The values the run took ahead go back before the window goes, unless the database
        // keeps them waiting: then they wait in the lease journal for the next run.
        if (mBoard.GivingBack())
            QTimer::singleShot(kCloseGiveBackMs, this, [this] { close(); });
        else
            close();
    });
    // Whichever comes first, this signal or the give-back timer, closes the window.
    connect(&mBoard, &TBoard::GivenBack, this, [this] {
        if (mClosing) close();
    });
    // However many reports arrive, the board is shown at most once a display frame, and not
    // at all while nothing changes.
    mRefresh.setInterval(kRefreshMs);
    // The timer is single-shot and started only when idle, so 50 Changed signals within 16 ms lead
    // to one ShowBoard.
    mRefresh.setSingleShot(true);
    connect(&mRefresh, &QTimer::timeout, this, [this] { ShowBoard(); });
    connect(&mBoard, &TBoard::Changed, this, [this] {
        if (!mRefresh.isActive()) mRefresh.start();
    });
    // The run's clock moves on its own while stations run.
    mFieldsTyped.setInterval(kTypingRestMs);
    // Each keystroke restarts this single-shot timer, so Save and ShowFields run once, 400 ms
    // after the last key.
    mFieldsTyped.setSingleShot(true);
    connect(&mFieldsTyped, &QTimer::timeout, this, [this] {
        Save();
        ShowFields();
    });
    // This repeating timer keeps the running time in Totals moving; ShowBoard starts it while any
    // station runs and stops it otherwise.
    mClock.setInterval(1000);
    connect(&mClock, &QTimer::timeout, this, [this] { ShowBoard(); });
    // The list follows the ports as they come and go.
    connect(&mWatch, &TPortWatch::Changed, this,
            [this](const QStringList& ports) { ShowPorts(ports); });
    // Fills the port list with what is there now, before Restore adds the saved stations.
    ShowPorts(mWatch.Ports());
    Restore();
    // Runs even when Restore failed, so the table, totals and enabled controls match the board
    // from the start.
    ShowBoard();
}

TBoardWindow::~TBoardWindow() {
    // The panels go while the board they show is still there: a look at the database's
    // ledger ends first, and no widget's last signal reaches a board that is gone.
    delete takeCentralWidget();
}

void TBoardWindow::CreateControls() {
    auto* central = new QWidget;
    auto* rows = new QVBoxLayout(central);
    mRunBar = new TRunBar(mBoard);
    mRecords = new TRecordsPanel(mBoard);
    mIdentity = new TIdentityPanel(mBoard);
    mPorts = new TPortsPanel;
    mStations = new TStationsPanel;
    rows->addWidget(mRunBar);
    rows->addWidget(mRecords);
    rows->addWidget(mIdentity);
    auto* split = new QSplitter(Qt::Horizontal);
    split->addWidget(mPorts);
    split->addWidget(mStations);
    // The stations side takes any extra width; the ports list keeps about 200 pixels.
    split->setStretchFactor(1, 1);
    split->setSizes({200, 900});
    // Stretch 1 gives the splitter all extra height, over the three fixed panels above it.
    rows->addWidget(split, 1);
    Totals = new QLabel;
    rows->addWidget(Totals);
    setCentralWidget(central);
    resize(1100, 680);

    // The window's public fields are aliases of widgets the panels own, so they can only be taken
    // once the panels exist.
    ImageButton = mRunBar->ImageButton;
    ImageLabel = mRunBar->ImageLabel;
    PaceBox = mRunBar->PaceBox;
    LockBox = mRunBar->LockBox;
    StartAllButton = mRunBar->StartAllButton;
    StopAllButton = mRunBar->StopAllButton;
    RecordBox = mRecords->RecordBox;
    RecordButton = mRecords->RecordButton;
    RecordLabel = mRecords->RecordLabel;
    DatabaseEdit = mRecords->DatabaseEdit;
    DatabaseLabel = mRecords->DatabaseLabel;
    LedgerInDatabaseBox = mRecords->LedgerInDatabaseBox;
    FieldsEdit = mIdentity->FieldsEdit;
    LedgerButton = mIdentity->LedgerButton;
    LedgerLabel = mIdentity->LedgerLabel;
    FieldsLabel = mIdentity->FieldsLabel;
    PortList = mPorts->PortList;
    PortEdit = mPorts->PortEdit;
    RefreshButton = mPorts->RefreshButton;
    AddButton = mPorts->AddButton;
    AddAllButton = mPorts->AddAllButton;
    Table = mStations->Table;
    UpButton = mStations->UpButton;
    DownButton = mStations->DownButton;
    RemoveButton = mStations->RemoveButton;
    Log = mStations->Log;
    EmptyHint = mStations->EmptyHint;

    connect(RefreshButton, &QPushButton::clicked, this, [this] { RefreshPorts(); });
    connect(AddButton, &QPushButton::clicked, this, [this] { AddSelectedPorts(); });
    connect(AddAllButton, &QPushButton::clicked, this, [this] { AddAllPorts(); });
    connect(PortEdit, &QLineEdit::returnPressed, this, [this] { AddSelectedPorts(); });
    connect(PortList, &QListWidget::itemDoubleClicked, this, [this] { AddSelectedPorts(); });
    connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveSelected(); });
    connect(UpButton, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
    connect(DownButton, &QPushButton::clicked, this, [this] { MoveSelected(1); });
    connect(ImageButton, &QPushButton::clicked, this, [this] { ChooseImage(); });
    // Index 1 is Ack and every other index is Fixed, the same mapping Restore and SetPace use.
    connect(PaceBox, &QComboBox::currentIndexChanged, this,
            [this](int i) { SetPace(i == 1 ? TPaceMode::Ack : TPaceMode::Fixed); });
    connect(RecordButton, &QPushButton::clicked, this, [this] { ChooseRecord(); });
    // clicked, unlike toggled, comes only from the user, so Restore's setChecked does not run
    // SetRecording.
    connect(RecordBox, &QCheckBox::clicked, this, [this](bool on) { SetRecording(on); });
    // toggled also fires on Restore's setChecked; SetLocked's Save then returns early because
    // mRestoring is set.
    connect(LockBox, &QCheckBox::toggled, this, [this](bool on) { SetLocked(on); });
    // textChanged also fires on Restore's setPlainText, which mRestoring covers. While locked or
    // running, typing never reaches the board.
    connect(FieldsEdit, &QPlainTextEdit::textChanged, this, [this] {
        if (mRestoring || LockBox->isChecked() || mBoard.AnyRunning()) return;
        // A start takes the lines as they are; the settings file and the panel's figures
        // follow once typing rests.
        mBoard.FieldDefinitions = FieldsEdit->toPlainText().split('\n');
        mFieldsTyped.start();
    });
    connect(LedgerButton, &QPushButton::clicked, this, [this] { ChooseLedger(); });
    connect(DatabaseEdit, &QLineEdit::editingFinished, this,
            [this] { SetDatabase(DatabaseEdit->text().trimmed()); });
    // clicked is used so that ShowFields setting the box does not loop back into
    // SetLedgerInDatabase.
    connect(LedgerInDatabaseBox, &QCheckBox::clicked, this,
            [this](bool on) { SetLedgerInDatabase(on); });
    connect(&mBoard, &TBoard::Notice, this,
            [this](const QString& text) { statusBar()->showMessage(text); });
    connect(StartAllButton, &QPushButton::clicked, this, [this] { StartAll(); });
    connect(StopAllButton, &QPushButton::clicked, this, [this] { StopAll(); });
    // The log shown always belongs to the station now selected.
    connect(Table, &QTableWidget::itemSelectionChanged, this,
            [this] { mStations->ShowLog(mBoard); });
    connect(mStations, &TStationsPanel::ToggleRequested, this,
            [this](int row) { ToggleStation(row); });
}

void TBoardWindow::BindKeys() {
    // Each shortcut is parented to the window, so it works in any of its widgets.
    auto key = [this](const QKeySequence& sequence, std::function<void()> action) {
        auto* shortcut = new QShortcut(sequence, this);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
    };
    key(Qt::Key_Space, [this] { ToggleSelected(); });
    // Ctrl+Return and Ctrl+Enter are both bound: Return is the main keyboard key and Enter is the
    // keypad key.
    key(QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { StartAll(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_Enter), [this] { StartAll(); });
    key(Qt::Key_Escape, [this] { StopAll(); });
    key(Qt::Key_Delete, [this] { RemoveSelected(); });
}

void TBoardWindow::Restore() {
    TBoardSettings s;
    // When the file cannot be read, the board starts empty and mStoreFailed stops every later Save
    // from overwriting it.
    if (!LoadBoardSettings(s)) {
        mStoreFailed = true;
        Fail("Failed to load settings: " + TSettingsStore::Location() +
             " cannot be read; it is left as it is");
        return;
    }
    // While set, Save does nothing and the fields editor's handler ignores the text put in below.
    mRestoring = true;
    for (const QString& port : s.Ports) mBoard.Add(port);
    mBoard.SetImage(s.Image);
    mBoard.Pace = s.Pace;
    PaceBox->setCurrentIndex(s.Pace == TPaceMode::Ack ? 1 : 0);
    LockBox->setChecked(s.Locked);
    mRecordPath = s.RecordPath;
    // Recording is restored as on only when a path is stored too.
    RecordBox->setChecked(s.Record && !s.RecordPath.isEmpty());
    // An empty RecordPath tells the board not to record. The chosen path stays in mRecordPath
    // either way.
    mBoard.RecordPath = RecordBox->isChecked() ? mRecordPath : QString();
    mBoard.FieldDefinitions = s.Fields;
    mBoard.LedgerPath = s.Ledger;
    // A file ledger is its own file path. A database ledger keeps the last file path, so switching
    // the database off can return to it.
    mLedgerFile = IsDatabaseAddress(s.Ledger) ? s.LedgerFile : s.Ledger;
    mBoard.Database = s.Database;
    mBench = s.Bench;
    // An empty stored bench leaves mBoard.Bench as the board has it.
    if (!mBench.isEmpty()) mBoard.Bench = mBench;
    DatabaseEdit->setText(s.Database);
    // Called after both Database and RecordPath are set, since both are in place for it.
    mBoard.FollowDatabase();
    FieldsEdit->setPlainText(s.Fields.join('\n'));
    if (!s.Geometry.isEmpty()) restoreGeometry(s.Geometry);
    mRestoring = false;
    // The display calls come after mRestoring is cleared.
    mRunBar->ShowImage();
    ShowRecord();
    ShowFields();
    ShowLock();
}

void TBoardWindow::Save() {
    if (mRestoring || mStoreFailed) return;
    TBoardSettings s;
    for (const auto& station : mBoard.Stations()) s.Ports.append(station->Port);
    s.Image = mBoard.ImagePath();
    s.Pace = mBoard.Pace;
    s.Locked = LockBox->isChecked();
    s.RecordPath = mRecordPath;
    s.Record = RecordBox->isChecked();
    // Lines are trimmed and blank ones dropped, so " a ", "" and "b" are saved as "a" and "b".
    for (const QString& line : mBoard.FieldDefinitions)
        if (!line.trimmed().isEmpty()) s.Fields.append(line.trimmed());
    s.Ledger = mBoard.LedgerPath;
    s.LedgerFile = mLedgerFile;
    s.Database = mBoard.Database;
    s.Bench = mBench;
    s.Geometry = saveGeometry();
    // The failure is reported once; mStoreFailed stops every later attempt, and the file stays as
    // it is.
    if (!SaveBoardSettings(s)) {
        mStoreFailed = true;
        Fail("Failed to store settings: " + TSettingsStore::Location() +
             " cannot be written; it is left as it is");
    }
}

void TBoardWindow::Fail(const QString& message) {
    ShowModalMessage(message);
}

void TBoardWindow::RefreshPorts() {
    mWatch.Refresh();
}

// The panel keeps its selection across the new list, and the board refreshes its devices each time
// the list changes.
void TBoardWindow::ShowPorts(const QStringList& ports) {
    mPorts->Show(ports);
    mBoard.RefreshDevices();
}

void TBoardWindow::AddPorts(const QStringList& ports) {
    // Adding is refused while locked. Duplicate ports are left for mBoard.Add to handle.
    if (LockBox->isChecked()) return;
    for (const QString& port : ports) mBoard.Add(port);
    Save();
    ShowBoard();
}

void TBoardWindow::AddSelectedPorts() {
    AddPorts(mPorts->Chosen());
    // The typed path is cleared only when it could have been added.
    if (!LockBox->isChecked()) PortEdit->clear();
}

void TBoardWindow::AddAllPorts() {
    AddPorts(mPorts->All());
}

void TBoardWindow::RemoveSelected() {
    const int row = SelectedRow();
    // When mBoard.Remove returns false, nothing is saved or redrawn.
    if (LockBox->isChecked() || !mBoard.Remove(row)) return;
    mStations->ForgetLog();
    Save();
    ShowBoard();
    // The selection stays at the same index or moves to the new last row. Removing row 4 of 5
    // selects row 3, and an emptied table gives qMin(4, -1) = -1.
    SelectRow(qMin(row, Table->rowCount() - 1));
}

void TBoardWindow::MoveSelected(int delta) {
    const int row = SelectedRow();
    if (LockBox->isChecked() || !mBoard.Move(row, delta)) return;
    Save();
    ShowBoard();
    // The selection follows the moved station: row 2 moved by -1 selects row 1.
    SelectRow(row + delta);
}

void TBoardWindow::ChooseImage() {
    if (LockBox->isChecked() || mBoard.AnyRunning()) return;
    TOpenDialogSettings dialog;
    dialog.DefaultExt = "bin";
    dialog.FileName = mBoard.ImagePath();
    dialog.Filter = "Firmware image|*.bin";
    // A cancelled dialog returns no value and changes nothing.
    if (const std::optional<QString> chosen = Dialogs().RunOpenDialog(dialog)) SetImage(*chosen);
}

void TBoardWindow::SetImage(const QString& path) {
    // Every device of a run gets the run's bytes: the image changes between runs only.
    if (LockBox->isChecked() || mBoard.AnyRunning()) return;
    mBoard.SetImage(path);
    Save();
    mRunBar->ShowImage();
}

void TBoardWindow::ChooseRecord() {
    if (LockBox->isChecked() || mBoard.AnyRunning()) return;
    TOpenDialogSettings dialog;
    dialog.DefaultExt = "csv";
    dialog.FileName = mRecordPath;
    dialog.Filter = "Device records|*.csv";
    if (const std::optional<QString> chosen = Dialogs().RunOpenDialog(dialog))
        SetRecord(*chosen, true);
    else
        ShowRecord();  // a cancelled choice leaves the switch as it was
}

void TBoardWindow::SetRecording(bool on) {
    // Turning recording on with no path opens the chooser instead; a cancelled choice resets the
    // box through ShowRecord.
    if (on && mRecordPath.isEmpty()) {
        ChooseRecord();
        return;
    }
    SetRecord(mRecordPath, on);
}

void TBoardWindow::SetRecord(const QString& path, bool on) {
    // A run's records go to one file: the choice changes between runs only.
    if (LockBox->isChecked() || mBoard.AnyRunning()) {
        // ShowRecord puts the switch and label back to the state that was refused.
        ShowRecord();
        return;
    }
    mRecordPath = path;
    // With on false, the path is still kept in mRecordPath while the board gets an empty one:
    // SetRecord("r.csv", false) keeps "r.csv" for later.
    mBoard.RecordPath = on && !path.isEmpty() ? path : QString();
    mBoard.FollowDatabase();
    Save();
    ShowRecord();
    mRecords->ShowDatabase();
}

void TBoardWindow::SetDatabase(const QString& address) {
    if (LockBox->isChecked() || mBoard.AnyRunning()) {
        // A refused edit is undone by showing the board's address again.
        DatabaseEdit->setText(mBoard.Database);
        return;
    }
    // editingFinished fires on every focus loss, so an unchanged address neither saves nor
    // refollows.
    if (address == mBoard.Database) return;
    // A ledger in the old database moves with it. Database "A" with LedgerPath "A" switched to "B"
    // also sets LedgerPath to "B"; a file ledger stays where it is.
    const bool ledgerThere =
        IsDatabaseAddress(mBoard.LedgerPath) && mBoard.LedgerPath == mBoard.Database;
    mBoard.Database = address;
    if (DatabaseEdit->text() != address) DatabaseEdit->setText(address);
    if (ledgerThere) mBoard.LedgerPath = address;
    mBoard.FollowDatabase();
    Save();
    mRecords->ShowDatabase();
    ShowFields();
}

void TBoardWindow::SetLedgerInDatabase(bool on) {
    // Putting the ledger in the database needs a database. A refused click is undone by
    // ShowFields, which sets the box from LedgerPath.
    if (LockBox->isChecked() || mBoard.AnyRunning() || (on && mBoard.Database.isEmpty())) {
        ShowFields();
        return;
    }
    // Turning it off returns to the remembered file path, which may be empty.
    mBoard.LedgerPath = on ? mBoard.Database : mLedgerFile;
    Save();
    ShowFields();
}

void TBoardWindow::ShowRecord() {
    mRecords->ShowRecord(mRecordPath);
}

void TBoardWindow::SetFields(const QStringList& definitions) {
    // A run's devices all get the same fields: they change between runs only.
    if (LockBox->isChecked() || mBoard.AnyRunning()) return;
    mBoard.FieldDefinitions = definitions;
    // The editor is rewritten only when its lines differ. The blocker keeps textChanged from
    // running the typing handler and restarting mFieldsTyped.
    if (FieldsEdit->toPlainText().split('\n') != definitions) {
        const QSignalBlocker quiet(FieldsEdit);
        FieldsEdit->setPlainText(definitions.join('\n'));
    }
    Save();
    ShowFields();
}

void TBoardWindow::ChooseLedger() {
    if (LockBox->isChecked() || mBoard.AnyRunning()) return;
    TOpenDialogSettings dialog;
    dialog.FileName = mBoard.LedgerPath;
    dialog.Filter = "Ledger|*";
    if (const std::optional<QString> chosen = Dialogs().RunOpenDialog(dialog)) SetLedger(*chosen);
}

void TBoardWindow::SetLedger(const QString& path) {
    if (LockBox->isChecked() || mBoard.AnyRunning()) return;
    mBoard.LedgerPath = path;
    // Only a file path is remembered as mLedgerFile, for switching the database ledger off later.
    if (!IsDatabaseAddress(path)) mLedgerFile = path;
    Save();
    ShowFields();
}

void TBoardWindow::ShowFields() {
    const bool inDatabase = IsDatabaseAddress(mBoard.LedgerPath);
    // The box follows LedgerPath and is set only when it differs.
    if (LedgerInDatabaseBox->isChecked() != inDatabase) LedgerInDatabaseBox->setChecked(inDatabase);
    mIdentity->Show();
}

void TBoardWindow::SetPace(TPaceMode pace) {
    mBoard.Pace = pace;
    // When called from the combo's own signal the index already matches, so the combo is not set
    // again.
    if (PaceBox->currentIndex() != (pace == TPaceMode::Ack ? 1 : 0))
        PaceBox->setCurrentIndex(pace == TPaceMode::Ack ? 1 : 0);
    Save();
}

void TBoardWindow::SetLocked(bool locked) {
    // When called from LockBox's toggled signal the box already matches, so only the display and
    // Save follow.
    if (LockBox->isChecked() != locked) LockBox->setChecked(locked);
    ShowLock();
    Save();
}

void TBoardWindow::StartAll() {
    QString error;
    // A refused start still refreshes the view below, so the image label and figures show what the
    // board now holds.
    if (!mBoard.StartAll(&error)) Fail("Cannot start: " + error);
    mRunBar->ShowImage();
    ShowFields();
    ShowBoard();
}

void TBoardWindow::StopAll() {
    mBoard.StopAll();
    ShowBoard();
}

void TBoardWindow::ToggleStation(int row) {
    // Rows out of range, including -1 for no selection, are ignored.
    if (row < 0 || row >= int(mBoard.Stations().size())) return;
    if (mBoard.Stations()[row]->Running()) {
        mBoard.Stop(row);
    } else {
        QString error;
        if (!mBoard.Start(row, &error)) Fail("Cannot start: " + error);
        mRunBar->ShowImage();
    }
    ShowBoard();
}

void TBoardWindow::ToggleSelected() {
    ToggleStation(SelectedRow());
}

int TBoardWindow::SelectedRow() const {
    return mStations->SelectedRow();
}

void TBoardWindow::SelectRow(int row) {
    mStations->SelectRow(row);
}

void TBoardWindow::ShowBoard() {
    mBoard.Shown();
    // The one-second clock runs only while any station runs, so an idle board is not redrawn every
    // second.
    if (mBoard.AnyRunning() != mClock.isActive()) {
        if (mBoard.AnyRunning())
            mClock.start();
        else
            mClock.stop();
    }
    mStations->Show(mBoard);
    Totals->setText(QString("Devices: %1    per hour: %2    running for %3")
                        .arg(mBoard.TotalDevices())
                        .arg(mBoard.DevicesPerHour(), 0, 'f', 0)
                        .arg(Duration(mBoard.RunMs())));
    ShowLock();
    mRecords->ShowDatabase();
    // A device stopped or timed out has used its values as well as one done.
    if (mIdentity->Behind()) ShowFields();
}

void TBoardWindow::ShowLock() {
    const bool locked = LockBox->isChecked();
    // This loop sets the base state. Lines below override RemoveButton and ImageButton with
    // stricter conditions, so they must come after it.
    for (QWidget* w :
         std::initializer_list<QWidget*>{AddButton, AddAllButton, RemoveButton, UpButton,
                                         DownButton, ImageButton, PaceBox, PortEdit})
        w->setEnabled(!locked);
    const int row = SelectedRow();
    const bool idle =
        row >= 0 && row < int(mBoard.Stations().size()) && !mBoard.Stations()[row]->Running();
    // Remove needs a selected station that is not running.
    RemoveButton->setEnabled(!locked && idle);
    ImageButton->setEnabled(!locked && !mBoard.AnyRunning());
    RecordButton->setEnabled(!locked && !mBoard.AnyRunning());
    RecordBox->setEnabled(!locked && !mBoard.AnyRunning());
    FieldsEdit->setReadOnly(locked || mBoard.AnyRunning());
    LedgerButton->setEnabled(!locked && !mBoard.AnyRunning());
    DatabaseEdit->setReadOnly(locked || mBoard.AnyRunning());
    // The ledger can move into the database only when a database address is set.
    LedgerInDatabaseBox->setEnabled(!locked && !mBoard.AnyRunning() && !mBoard.Database.isEmpty());
}

void TBoardWindow::closeEvent(QCloseEvent* event) {
    // The first close while running asks first; a confirmed close sets mClosing and stops all
    // stations. Later closes while they still run are ignored without asking, and the AllStopped
    // handler closes the window.
    if (mBoard.AnyRunning()) {
        if (!mClosing) {
            if (!Confirm("Stations are running. Stop them all and close?")) {
                event->ignore();
                return;
            }
            mClosing = true;
            mBoard.StopAll();
        }
        // The window closes once every station has sent its stop frames.
        event->ignore();
        return;
    }
    // Settings are saved only on the close that is accepted, once no station runs.
    Save();
    event->accept();
}
