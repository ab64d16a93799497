// SPDX-License-Identifier: Apache-2.0
#include "board/board_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "board/station_table.h"
#include "core/database/database_ledger.h"
#include "core/link/com_port.h"
#include "core/link/settings_store.h"
#include "core/station/port_identity.h"
#include "gui/dialogs.h"

namespace {

constexpr int kRefreshMs = 16;      // about one display frame
constexpr int kTypingRestMs = 400;  // the field lines are saved and read once typing rests
// Closing waits this long for the values a run took ahead to go back to the ledger.
constexpr int kCloseGiveBackMs = 500;
enum TColumn { kPort, kState, kProgress, kDevices, kLast, kAction, kColumns };

QColor StatusColour(TRowStatus status) {
    switch (status) {
        case TRowStatus::Waiting:
            return QColor(255, 244, 196);
        case TRowStatus::Burning:
            return QColor(204, 228, 255);
        case TRowStatus::Done:
            return QColor(176, 232, 176);
        case TRowStatus::TimedOut:
            return QColor(255, 208, 160);
        case TRowStatus::Error:
        case TRowStatus::PortBusy:
            return QColor(255, 176, 176);
        case TRowStatus::PortGone:
            return QColor(200, 200, 200);
        default:
            return QColor(255, 255, 255);
    }
}

// The colour of a row whose station has ended, by how its last device ended.
QColor LastColour(TDeviceResult result) {
    switch (result) {
        case TDeviceResult::Done:
            return StatusColour(TRowStatus::Done);
        case TDeviceResult::TimedOut:
            return StatusColour(TRowStatus::TimedOut);
        case TDeviceResult::Error:
            return StatusColour(TRowStatus::Error);
        case TDeviceResult::Lost:
            return StatusColour(TRowStatus::PortGone);
        case TDeviceResult::Stopped:
            break;
    }
    return StatusColour(TRowStatus::Idle);
}

// A device done: its number in the station's count and when it ended.
QString DoneText(qint32 flow, const QDateTime& ended) {
    return QString("done, No : %1, %2").arg(flow).arg(ended.toString("HH:mm:ss"));
}

QString Duration(qint64 ms) {
    const qint64 s = ms / 1000;
    return QString("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QChar('0'))
        .arg(s % 60, 2, 10, QChar('0'));
}

QTableWidgetItem* Cell(QTableWidget* table, int row, int column) {
    QTableWidgetItem* item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        table->setItem(row, column, item);
    }
    return item;
}

void SetText(QTableWidgetItem* item, const QString& text) {
    if (item->text() != text) item->setText(text);
}

QString FieldsLeftText(const QList<TFieldDef>& fields, const QList<TFieldLeft>& left) {
    QStringList lines;
    for (int i = 0; i < fields.size(); ++i) {
        const TFieldDef& field = fields.at(i);
        lines << (left[i].Next ? QString("%1: next %2, %3 left")
                                     .arg(field.Name, FieldValueText(field.Format, *left[i].Next))
                                     .arg(left[i].Remaining)
                               : field.Name + ": used up");
    }
    return lines.join('\n');
}

}  // namespace

TBoardWindow::TBoardWindow() {
    setWindowTitle("Vardo Stations");
    Confirm = [this](const QString& question) {
        return QMessageBox::question(this, "Vardo Stations", question) == QMessageBox::Yes;
    };
    CreateControls();
    BindKeys();
    connect(&mBoard, &TBoard::AllStopped, this, [this] {
        ShowImage();  // between runs the label follows the file again
        if (!mClosing) return;
        // The values the run took ahead go back before the window goes, unless the database
        // keeps them waiting: then they wait in the lease journal for the next run.
        if (mBoard.GivingBack())
            QTimer::singleShot(kCloseGiveBackMs, this, [this] { close(); });
        else
            close();
    });
    connect(&mBoard, &TBoard::GivenBack, this, [this] {
        if (mClosing) close();
    });
    // However many reports arrive, the board is shown at most once a display frame, and not
    // at all while nothing changes.
    mRefresh.setInterval(kRefreshMs);
    mRefresh.setSingleShot(true);
    connect(&mRefresh, &QTimer::timeout, this, [this] { ShowBoard(); });
    connect(&mBoard, &TBoard::Changed, this, [this] {
        if (!mRefresh.isActive()) mRefresh.start();
    });
    // The run's clock moves on its own while stations run.
    mFieldsTyped.setInterval(kTypingRestMs);
    mFieldsTyped.setSingleShot(true);
    connect(&mFieldsTyped, &QTimer::timeout, this, [this] {
        Save();
        ShowFields();
    });
    mClock.setInterval(1000);
    connect(&mClock, &QTimer::timeout, this, [this] { ShowBoard(); });
    // The list follows the ports as they come and go.
    connect(&mWatch, &TPortWatch::Changed, this,
            [this](const QStringList& ports) { ShowPorts(ports); });
    ShowPorts(mWatch.Ports());
    Restore();
    ShowBoard();
}

TBoardWindow::~TBoardWindow() {
    if (mLedgerLookStop) mLedgerLookStop->Stop();
    if (mLedgerLook) mLedgerLook->wait();
}

void TBoardWindow::CreateControls() {
    auto* central = new QWidget;
    auto* rows = new QVBoxLayout(central);

    auto* top = new QHBoxLayout;
    ImageButton = new QPushButton("Image...");
    ImageLabel = new QLabel("no image");
    ImageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    PaceBox = new QComboBox;
    PaceBox->addItem("fixed pace");
    PaceBox->addItem("pace by acknowledgement");
    LockBox = new QCheckBox("Lock");
    StartAllButton = new QPushButton("Start all");
    StopAllButton = new QPushButton("Stop all");
    top->addWidget(ImageButton);
    top->addWidget(ImageLabel, 1);
    top->addWidget(PaceBox);
    top->addWidget(LockBox);
    top->addWidget(StartAllButton);
    top->addWidget(StopAllButton);
    rows->addLayout(top);

    auto* record = new QHBoxLayout;
    RecordBox = new QCheckBox("Record");
    RecordButton = new QPushButton("Record to...");
    RecordLabel = new QLabel("no device records");
    RecordLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    record->addWidget(RecordBox);
    record->addWidget(RecordButton);
    record->addWidget(RecordLabel, 1);
    rows->addLayout(record);

    auto* database = new QHBoxLayout;
    DatabaseEdit = new QLineEdit;
    DatabaseEdit->setPlaceholderText(
        "line database: postgresql://USER@HOST/DB (none: the record file only)");
    DatabaseLabel = new QLabel("no database");
    DatabaseLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LedgerInDatabaseBox = new QCheckBox("Ledger there too");
    database->addWidget(DatabaseEdit, 2);
    database->addWidget(LedgerInDatabaseBox);
    database->addWidget(DatabaseLabel, 1);
    rows->addLayout(database);

    auto* identity = new QGroupBox("Device identity");
    auto* identityRows = new QGridLayout(identity);
    FieldsEdit = new QPlainTextEdit;
    FieldsEdit->setPlaceholderText(
        "one field a line, e.g. serial@0x1F0:u32le:counter=1000..99999 or "
        "mac@0x200:mac:list=/srv/macs.txt");
    FieldsEdit->setMaximumHeight(4 * FieldsEdit->fontMetrics().lineSpacing() + 12);
    LedgerButton = new QPushButton("Ledger...");
    LedgerLabel = new QLabel("no ledger");
    LedgerLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FieldsLabel = new QLabel;
    FieldsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    identityRows->addWidget(FieldsEdit, 0, 0, 2, 1);
    identityRows->addWidget(LedgerButton, 0, 1);
    identityRows->addWidget(LedgerLabel, 0, 2);
    identityRows->addWidget(FieldsLabel, 1, 1, 1, 2);
    identityRows->setColumnStretch(0, 3);
    identityRows->setColumnStretch(2, 2);
    rows->addWidget(identity);

    auto* split = new QSplitter(Qt::Horizontal);
    auto* ports = new QGroupBox("Ports");
    auto* portRows = new QVBoxLayout(ports);
    PortList = new QListWidget;
    PortList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    PortEdit = new QLineEdit;
    PortEdit->setPlaceholderText("or a path: /dev/serial/by-id/...");
    RefreshButton = new QPushButton("Refresh");
    AddButton = new QPushButton("Add");
    AddAllButton = new QPushButton("Add all");
    portRows->addWidget(PortList, 1);
    portRows->addWidget(PortEdit);
    portRows->addWidget(RefreshButton);
    portRows->addWidget(AddButton);
    portRows->addWidget(AddAllButton);
    split->addWidget(ports);

    auto* stations = new QWidget;
    auto* stationRows = new QVBoxLayout(stations);
    stationRows->setContentsMargins(0, 0, 0, 0);
    InstallStationTableAccessibility();
    Table = new TStationTable(0, kColumns);
    Table->setHorizontalHeaderLabels({"Port", "State", "Progress", "Devices", "Last device", ""});
    // The button column shows no header; a screen reader names it all the same.
    Table->horizontalHeaderItem(kAction)->setData(Qt::AccessibleTextRole, "Start or stop");
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::SingleSelection);
    Table->verticalHeader()->setVisible(false);
    Table->horizontalHeader()->setSectionResizeMode(kPort, QHeaderView::ResizeToContents);
    Table->horizontalHeader()->setSectionResizeMode(kState, QHeaderView::Stretch);
    Table->setColumnWidth(kProgress, 150);
    Table->setColumnWidth(kDevices, 70);
    Table->setColumnWidth(kLast, 170);
    Table->setColumnWidth(kAction, 80);
    auto* rowButtons = new QHBoxLayout;
    UpButton = new QPushButton("Up");
    DownButton = new QPushButton("Down");
    RemoveButton = new QPushButton("Remove");
    rowButtons->addWidget(UpButton);
    rowButtons->addWidget(DownButton);
    rowButtons->addWidget(RemoveButton);
    rowButtons->addStretch(1);
    Log = new QPlainTextEdit;
    Log->setReadOnly(true);
    Log->setMaximumBlockCount(2000);
    stationRows->addWidget(Table, 3);
    stationRows->addLayout(rowButtons);
    stationRows->addWidget(Log, 1);
    split->addWidget(stations);
    split->setStretchFactor(1, 1);
    split->setSizes({200, 900});
    rows->addWidget(split, 1);

    Totals = new QLabel;
    rows->addWidget(Totals);
    // What to do first, in the table while it has no station.
    EmptyHint = new QLabel(
        "No stations yet: add a port from the list on the left, choose an image with "
        "Image..., then Start all.");
    EmptyHint->setAlignment(Qt::AlignCenter);
    EmptyHint->setWordWrap(true);
    auto* hintRows = new QVBoxLayout(Table->viewport());
    hintRows->addWidget(EmptyHint);
    setCentralWidget(central);
    resize(1100, 680);

    connect(RefreshButton, &QPushButton::clicked, this, [this] { RefreshPorts(); });
    connect(AddButton, &QPushButton::clicked, this, [this] { AddSelectedPorts(); });
    connect(AddAllButton, &QPushButton::clicked, this, [this] { AddAllPorts(); });
    connect(PortEdit, &QLineEdit::returnPressed, this, [this] { AddSelectedPorts(); });
    connect(PortList, &QListWidget::itemDoubleClicked, this, [this] { AddSelectedPorts(); });
    connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveSelected(); });
    connect(UpButton, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
    connect(DownButton, &QPushButton::clicked, this, [this] { MoveSelected(1); });
    connect(ImageButton, &QPushButton::clicked, this, [this] { ChooseImage(); });
    connect(PaceBox, &QComboBox::currentIndexChanged, this,
            [this](int i) { SetPace(i == 1 ? TPaceMode::Ack : TPaceMode::Fixed); });
    connect(RecordButton, &QPushButton::clicked, this, [this] { ChooseRecord(); });
    connect(RecordBox, &QCheckBox::clicked, this, [this](bool on) { SetRecording(on); });
    connect(LockBox, &QCheckBox::toggled, this, [this](bool on) { SetLocked(on); });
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
    connect(LedgerInDatabaseBox, &QCheckBox::clicked, this,
            [this](bool on) { SetLedgerInDatabase(on); });
    connect(&mBoard, &TBoard::Notice, this,
            [this](const QString& text) { statusBar()->showMessage(text); });
    connect(StartAllButton, &QPushButton::clicked, this, [this] { StartAll(); });
    connect(StopAllButton, &QPushButton::clicked, this, [this] { StopAll(); });
    connect(Table, &QTableWidget::itemSelectionChanged, this, [this] { ShowLog(); });
}

void TBoardWindow::BindKeys() {
    auto key = [this](const QKeySequence& sequence, std::function<void()> action) {
        auto* shortcut = new QShortcut(sequence, this);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
    };
    key(Qt::Key_Space, [this] { ToggleSelected(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { StartAll(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_Enter), [this] { StartAll(); });
    key(Qt::Key_Escape, [this] { StopAll(); });
    key(Qt::Key_Delete, [this] { RemoveSelected(); });
}

void TBoardWindow::Restore() {
    TBoardSettings s;
    if (!LoadBoardSettings(s)) {
        mStoreFailed = true;
        Fail("Failed to load settings: " + TSettingsStore::DefaultPath() +
             " cannot be read; it is left as it is");
        return;
    }
    mRestoring = true;
    for (const QString& port : s.Ports) mBoard.Add(port);
    mBoard.SetImage(s.Image);
    mBoard.Pace = s.Pace;
    PaceBox->setCurrentIndex(s.Pace == TPaceMode::Ack ? 1 : 0);
    LockBox->setChecked(s.Locked);
    mRecordPath = s.RecordPath;
    RecordBox->setChecked(s.Record && !s.RecordPath.isEmpty());
    mBoard.RecordPath = RecordBox->isChecked() ? mRecordPath : QString();
    mBoard.FieldDefinitions = s.Fields;
    mBoard.LedgerPath = s.Ledger;
    mLedgerFile = IsDatabaseAddress(s.Ledger) ? s.LedgerFile : s.Ledger;
    mBoard.Database = s.Database;
    mBench = s.Bench;
    if (!mBench.isEmpty()) mBoard.Bench = mBench;
    DatabaseEdit->setText(s.Database);
    mBoard.FollowDatabase();
    FieldsEdit->setPlainText(s.Fields.join('\n'));
    if (!s.Geometry.isEmpty()) restoreGeometry(s.Geometry);
    mRestoring = false;
    ShowImage();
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
    for (const QString& line : mBoard.FieldDefinitions)
        if (!line.trimmed().isEmpty()) s.Fields.append(line.trimmed());
    s.Ledger = mBoard.LedgerPath;
    s.LedgerFile = mLedgerFile;
    s.Database = mBoard.Database;
    s.Bench = mBench;
    s.Geometry = saveGeometry();
    if (!SaveBoardSettings(s)) {
        mStoreFailed = true;
        Fail("Failed to store settings: " + TSettingsStore::DefaultPath() +
             " cannot be written; it is left as it is");
    }
}

void TBoardWindow::Fail(const QString& message) {
    ShowModalMessage(message);
}

void TBoardWindow::RefreshPorts() {
    mWatch.Refresh();
}

void TBoardWindow::ShowPorts(const QStringList& ports) {
    QStringList selected;
    for (QListWidgetItem* item : PortList->selectedItems()) selected.append(item->text());
    PortList->clear();
    PortList->addItems(ports);
    for (int i = 0; i < PortList->count(); ++i)
        if (selected.contains(PortList->item(i)->text())) PortList->item(i)->setSelected(true);
    mBoard.RefreshDevices();
}

void TBoardWindow::AddPorts(const QStringList& ports) {
    if (LockBox->isChecked()) return;
    for (const QString& port : ports) mBoard.Add(port);
    Save();
    ShowBoard();
}

void TBoardWindow::AddSelectedPorts() {
    QStringList ports;
    for (QListWidgetItem* item : PortList->selectedItems()) ports.append(item->text());
    const QString typed = PortEdit->text().trimmed();
    if (!typed.isEmpty()) ports.append(typed);
    AddPorts(ports);
    if (!LockBox->isChecked()) PortEdit->clear();
}

void TBoardWindow::AddAllPorts() {
    QStringList ports;
    for (int i = 0; i < PortList->count(); ++i) ports.append(PortList->item(i)->text());
    AddPorts(ports);
}

void TBoardWindow::RemoveSelected() {
    const int row = SelectedRow();
    if (LockBox->isChecked() || !mBoard.Remove(row)) return;
    mLogShownFor = nullptr;
    Save();
    ShowBoard();
    SelectRow(qMin(row, Table->rowCount() - 1));
}

void TBoardWindow::MoveSelected(int delta) {
    const int row = SelectedRow();
    if (LockBox->isChecked() || !mBoard.Move(row, delta)) return;
    Save();
    ShowBoard();
    SelectRow(row + delta);
}

void TBoardWindow::ChooseImage() {
    if (LockBox->isChecked() || mBoard.AnyRunning()) return;
    TOpenDialogSettings dialog;
    dialog.DefaultExt = "bin";
    dialog.FileName = mBoard.ImagePath();
    dialog.Filter = "Firmware image|*.bin";
    if (const std::optional<QString> chosen = Dialogs().RunOpenDialog(dialog)) SetImage(*chosen);
}

void TBoardWindow::SetImage(const QString& path) {
    // Every device of a run gets the run's bytes: the image changes between runs only.
    if (LockBox->isChecked() || mBoard.AnyRunning()) return;
    mBoard.SetImage(path);
    Save();
    ShowImage();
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
    if (on && mRecordPath.isEmpty()) {
        ChooseRecord();
        return;
    }
    SetRecord(mRecordPath, on);
}

void TBoardWindow::SetRecord(const QString& path, bool on) {
    // A run's records go to one file: the choice changes between runs only.
    if (LockBox->isChecked() || mBoard.AnyRunning()) {
        ShowRecord();
        return;
    }
    mRecordPath = path;
    mBoard.RecordPath = on && !path.isEmpty() ? path : QString();
    mBoard.FollowDatabase();
    Save();
    ShowRecord();
    ShowDatabase();
}

void TBoardWindow::SetDatabase(const QString& address) {
    if (LockBox->isChecked() || mBoard.AnyRunning()) {
        DatabaseEdit->setText(mBoard.Database);
        return;
    }
    if (address == mBoard.Database) return;
    const bool ledgerThere =
        IsDatabaseAddress(mBoard.LedgerPath) && mBoard.LedgerPath == mBoard.Database;
    mBoard.Database = address;
    if (DatabaseEdit->text() != address) DatabaseEdit->setText(address);
    if (ledgerThere) mBoard.LedgerPath = address;
    mBoard.FollowDatabase();
    Save();
    ShowDatabase();
    ShowFields();
}

void TBoardWindow::SetLedgerInDatabase(bool on) {
    if (LockBox->isChecked() || mBoard.AnyRunning() || (on && mBoard.Database.isEmpty())) {
        ShowFields();
        return;
    }
    mBoard.LedgerPath = on ? mBoard.Database : mLedgerFile;
    Save();
    ShowFields();
}

void TBoardWindow::ShowDatabase() {
    const TDeliveryStatus& d = mBoard.Delivery();
    const QString waiting =
        d.Waiting == 1 ? QString("1 row waits") : QString("%1 rows wait").arg(d.Waiting);
    QString text;
    if (mBoard.Database.isEmpty())
        text = "no database";
    else if (mBoard.RecordPath.isEmpty())
        text = "the database takes the rows of a record file: record first";
    else if (!d.Known)
        text = d.Problem.isEmpty() ? "database: looking" : d.Problem;
    else if (!d.Reachable)
        text = QString("database away since %1 (%2); %3")
                   .arg(d.AwaySince.toString("HH:mm:ss"), d.Problem, waiting);
    else if (!d.Problem.isEmpty())
        text = QString("database refuses rows (%1); %2").arg(d.Problem, waiting);
    else
        text = d.Waiting > 0 ? "database reachable; " + waiting
                             : "database reachable; every row delivered";
    if (DatabaseLabel->text() != text) DatabaseLabel->setText(text);
}

void TBoardWindow::ShowRecord() {
    const bool on = !mBoard.RecordPath.isEmpty();
    if (RecordBox->isChecked() != on) RecordBox->setChecked(on);
    RecordLabel->setText(on                      ? "recording to " + mRecordPath
                         : mRecordPath.isEmpty() ? "no device records"
                                                 : "not recording (" + mRecordPath + ")");
}

void TBoardWindow::SetFields(const QStringList& definitions) {
    // A run's devices all get the same fields: they change between runs only.
    if (LockBox->isChecked() || mBoard.AnyRunning()) return;
    mBoard.FieldDefinitions = definitions;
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
    if (!IsDatabaseAddress(path)) mLedgerFile = path;
    Save();
    ShowFields();
}

void TBoardWindow::ShowFields() {
    mFieldsShownAtDevices = mBoard.DevicesBegun();
    const QString ledger = mBoard.LedgerPath;
    const bool inDatabase = IsDatabaseAddress(ledger);
    LedgerLabel->setText(ledger.isEmpty() ? "no ledger"
                         : inDatabase     ? "ledger in the database"
                                          : "ledger " + ledger);
    if (LedgerInDatabaseBox->isChecked() != inDatabase) LedgerInDatabaseBox->setChecked(inDatabase);
    QString error;
    const std::optional<QList<TFieldDef>> fields = mBoard.Fields(&error);
    if (!fields) {
        FieldsLabel->setText(error);
        return;
    }
    if (fields->isEmpty()) {
        FieldsLabel->setText("no fields: every device gets the image as it is");
        return;
    }
    if (ledger.isEmpty()) {
        FieldsLabel->setText("the fields need a ledger to issue their values from");
        return;
    }
    if (inDatabase) {
        LookAtDatabaseLedger(*fields);
        return;
    }
    // A ledger not made yet has issued nothing; looking at it does not make it.
    const bool made = QFileInfo::exists(ledger);
    if (!made)
        mShownLedger.reset();
    else if (!mShownLedger || mShownLedger->Path() != ledger)
        mShownLedger = TLedger::Open(ledger, &error);
    if (made && !mShownLedger) {
        FieldsLabel->setText(error);
        return;
    }
    QList<TFieldLeft> left;
    if (mShownLedger) {
        const std::optional<QList<TFieldLeft>> read = mShownLedger->Left(*fields, &error);
        if (!read) {
            FieldsLabel->setText(error);
            return;
        }
        left = *read;
    } else {
        for (const TFieldDef& field : *fields) left.append(FieldLeft(field.Source, {}));
    }
    FieldsLabel->setText(FieldsLeftText(*fields, left));
}

void TBoardWindow::LookAtDatabaseLedger(const QList<TFieldDef>& fields) {
    // Asked whether its answer is shown, not whether the thread has ended: the thread posts
    // its answer just before it ends, and a look asked for in between would be lost.
    if (mLedgerLooking) {
        mLedgerLookAgain = true;
        return;
    }
    if (mLedgerLook) mLedgerLook->wait();
    QString error;
    const std::optional<TDatabaseAddress> address = ParseDatabaseAddress(mBoard.LedgerPath, &error);
    if (!address) {
        FieldsLabel->setText(error);
        return;
    }
    mLedgerLookAgain = false;
    mLedgerLookStop = std::make_shared<TDbStop>();
    mLedgerLook.reset(QThread::create([this, stop = mLedgerLookStop, address = *address, fields] {
        TDbStopScope scope(*stop);
        QString error;
        const std::optional<QList<TFieldLeft>> left = DbFieldsLeft(address, fields, &error);
        const QString text =
            left ? FieldsLeftText(fields, *left) : QString("the ledger's database: %1").arg(error);
        // The window waits for this thread before it goes, so it is there to hear it.
        QMetaObject::invokeMethod(
            this,
            [this, text] {
                mLedgerLooking = false;
                FieldsLabel->setText(text);
                if (mLedgerLookAgain) ShowFields();
            },
            Qt::QueuedConnection);
    }));
    mLedgerLooking = true;
    mLedgerLook->start();
}

void TBoardWindow::SetPace(TPaceMode pace) {
    mBoard.Pace = pace;
    if (PaceBox->currentIndex() != (pace == TPaceMode::Ack ? 1 : 0))
        PaceBox->setCurrentIndex(pace == TPaceMode::Ack ? 1 : 0);
    Save();
}

void TBoardWindow::SetLocked(bool locked) {
    if (LockBox->isChecked() != locked) LockBox->setChecked(locked);
    ShowLock();
    Save();
}

void TBoardWindow::StartAll() {
    QString error;
    if (!mBoard.StartAll(&error)) Fail("Cannot start: " + error);
    ShowImage();
    ShowFields();
    ShowBoard();
}

void TBoardWindow::StopAll() {
    mBoard.StopAll();
    ShowBoard();
}

void TBoardWindow::ToggleStation(int row) {
    if (row < 0 || row >= int(mBoard.Stations().size())) return;
    if (mBoard.Stations()[row]->Running()) {
        mBoard.Stop(row);
    } else {
        QString error;
        if (!mBoard.Start(row, &error)) Fail("Cannot start: " + error);
        ShowImage();
    }
    ShowBoard();
}

void TBoardWindow::ToggleSelected() {
    ToggleStation(SelectedRow());
}

int TBoardWindow::SelectedRow() const {
    const QList<QTableWidgetSelectionRange> ranges = Table->selectedRanges();
    return ranges.isEmpty() ? -1 : ranges.first().topRow();
}

void TBoardWindow::SelectRow(int row) {
    if (row >= 0 && row < Table->rowCount()) Table->selectRow(row);
}

void TBoardWindow::ShowBoard() {
    mBoard.Shown();
    if (mBoard.AnyRunning() != mClock.isActive()) {
        if (mBoard.AnyRunning())
            mClock.start();
        else
            mClock.stop();
    }
    const int count = int(mBoard.Stations().size());
    if (Table->rowCount() != count) Table->setRowCount(count);
    EmptyHint->setVisible(count == 0);
    for (int row = 0; row < count; ++row) ShowRow(row);
    Totals->setText(QString("Devices: %1    per hour: %2    running for %3")
                        .arg(mBoard.TotalDevices())
                        .arg(mBoard.DevicesPerHour(), 0, 'f', 0)
                        .arg(Duration(mBoard.RunMs())));
    ShowLog();
    ShowLock();
    ShowDatabase();
    // A device stopped or timed out has used its values as well as one done.
    if (mBoard.DevicesBegun() != mFieldsShownAtDevices) ShowFields();
}

void TBoardWindow::ShowRow(int row) {
    const TBoardStation& s = *mBoard.Stations()[row];
    const TStationStatus& engine = s.Engine;
    QString state = RowStatusText(s.Status);
    if (s.Status == TRowStatus::Done)
        state = DoneText(engine.Flow, engine.LastDone);
    else if ((s.Status == TRowStatus::Error || s.Status == TRowStatus::TimedOut ||
              s.Status == TRowStatus::PortGone || s.Status == TRowStatus::PortBusy ||
              s.Status == TRowStatus::LedgerWaiting) &&
             !s.Message.isEmpty())
        state += ": " + s.Message;
    // A station stopped keeps its last device in sight, and its colour, until it starts again.
    const std::optional<TDeviceOutcome>& last = engine.Last;
    const bool idleAfterDevice = s.Status == TRowStatus::Idle && last.has_value();
    if (idleAfterDevice)
        state += ", last device " + (last->Result == TDeviceResult::Done
                                         ? DoneText(last->Flow, last->Ended)
                                         : ResultText(last->Result));
    // The identity of the device that row speaks of: done, or ended by a fault.
    const bool endedDevice = s.Status == TRowStatus::Done || s.Status == TRowStatus::TimedOut ||
                             s.Status == TRowStatus::Error || s.Status == TRowStatus::PortGone ||
                             idleAfterDevice;
    if (endedDevice && engine.Last && !engine.Last->Values.isEmpty()) {
        QStringList values;
        for (const TDeviceValue& v : engine.Last->Values) values << v.Field + " " + v.Text;
        state += " \u00B7 " + values.join(", ");
    }
    // A stable name shows the device it stands for today.
    SetText(Cell(Table, row, kPort), s.Device.isEmpty() || s.Device == PortPath(s.Port)
                                         ? s.Port
                                         : s.Port + "  \u2192 " + s.Device);
    QTableWidgetItem* stateItem = Cell(Table, row, kState);
    SetText(stateItem, state);
    const QColor colour = idleAfterDevice ? LastColour(last->Result) : StatusColour(s.Status);
    if (stateItem->background().color() != colour)
        for (int c : {kPort, kState, kDevices, kLast}) Cell(Table, row, c)->setBackground(colour);
    SetText(Cell(Table, row, kDevices), QString::number(engine.Devices));
    // How the last device ended, unless it was done: "stopped after 0.6 s, 0 resends".
    QString lastText;
    if (last) {
        lastText = QString("%1 s, %2 resends")
                       .arg(double(last->Started.msecsTo(last->Ended)) / 1000.0, 0, 'f', 1)
                       .arg(last->Resends);
        if (last->Result != TDeviceResult::Done)
            lastText = ResultText(last->Result) + " after " + lastText;
    }
    SetText(Cell(Table, row, kLast), lastText);

    auto* bar = qobject_cast<QProgressBar*>(Table->cellWidget(row, kProgress));
    if (!bar) {
        bar = new QProgressBar;
        bar->setFormat("%v/%m");
        Table->setCellWidget(row, kProgress, bar);
    }
    const bool burning = s.Status == TRowStatus::Burning && engine.Blocks > 0;
    const int total = burning ? engine.Blocks : 1;
    const int value = burning ? engine.Block : (s.Status == TRowStatus::Done ? 1 : 0);
    // Screen readers and test tools reach the bar and the button by the station they serve.
    const QString barName = "Progress of " + s.Port;
    if (bar->accessibleName() != barName) bar->setAccessibleName(barName);
    if (bar->maximum() != total) bar->setMaximum(total);
    if (bar->value() != value) bar->setValue(value);
    bar->setTextVisible(burning);

    auto* button = qobject_cast<QPushButton*>(Table->cellWidget(row, kAction));
    if (!button) {
        button = new QPushButton;
        Table->setCellWidget(row, kAction, button);
        // The row a button stands in changes when rows move; it asks for its row each time.
        connect(button, &QPushButton::clicked, this, [this, button] {
            for (int r = 0; r < Table->rowCount(); ++r)
                if (Table->cellWidget(r, kAction) == button) ToggleStation(r);
        });
    }
    const QString caption = s.Running() ? "Stop" : "Start";
    if (button->text() != caption) button->setText(caption);
    const QString buttonName = caption + " " + s.Port;
    if (button->accessibleName() != buttonName) button->setAccessibleName(buttonName);
}

void TBoardWindow::ShowLog() {
    const int row = SelectedRow();
    const TBoardStation* s =
        row >= 0 && row < int(mBoard.Stations().size()) ? mBoard.Stations()[row].get() : nullptr;
    if (!s) {
        if (mLogShownFor) Log->clear();
        mLogShownFor = nullptr;
        return;
    }
    // Only what came since the last look is appended; a station's older lines may have gone.
    const qint64 unseen = s->LogTotal - mLogShownTotal;
    if (s != mLogShownFor || unseen < 0 || unseen > s->Log.size()) {
        Log->setPlainText(s->Log.join('\n'));
    } else {
        for (qsizetype i = s->Log.size() - unseen; i < s->Log.size(); ++i)
            Log->appendPlainText(s->Log[i]);
    }
    mLogShownFor = s;
    mLogShownTotal = s->LogTotal;
}

void TBoardWindow::ShowImage() {
    // While a run goes on, the bytes its devices get; between runs, the file as it is now.
    if (const TImageSnapshot* image = mBoard.RunImage()) {
        ImageLabel->setText(QString("%1, %2 bytes, SHA-256 %3")
                                .arg(QFileInfo(image->Path).fileName())
                                .arg(image->Bytes.size())
                                .arg(QString::fromLatin1(image->Sha256.toHex().left(12))));
        ImageLabel->setToolTip(image->Path);
        return;
    }
    const QString path = mBoard.ImagePath();
    if (path.isEmpty()) {
        ImageLabel->setText("no image");
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ImageLabel->setText(QFileInfo(path).fileName() + ": cannot be read");
        return;
    }
    const QByteArray bytes = file.readAll();
    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    ImageLabel->setText(QString("%1, %2 bytes, SHA-256 %3")
                            .arg(QFileInfo(path).fileName())
                            .arg(bytes.size())
                            .arg(sha.left(12)));
    ImageLabel->setToolTip(path);
}

void TBoardWindow::ShowLock() {
    const bool locked = LockBox->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{AddButton, AddAllButton, RemoveButton, UpButton,
                                         DownButton, ImageButton, PaceBox, PortEdit})
        w->setEnabled(!locked);
    const int row = SelectedRow();
    const bool idle =
        row >= 0 && row < int(mBoard.Stations().size()) && !mBoard.Stations()[row]->Running();
    RemoveButton->setEnabled(!locked && idle);
    ImageButton->setEnabled(!locked && !mBoard.AnyRunning());
    RecordButton->setEnabled(!locked && !mBoard.AnyRunning());
    RecordBox->setEnabled(!locked && !mBoard.AnyRunning());
    FieldsEdit->setReadOnly(locked || mBoard.AnyRunning());
    LedgerButton->setEnabled(!locked && !mBoard.AnyRunning());
    DatabaseEdit->setReadOnly(locked || mBoard.AnyRunning());
    LedgerInDatabaseBox->setEnabled(!locked && !mBoard.AnyRunning() && !mBoard.Database.isEmpty());
}

void TBoardWindow::closeEvent(QCloseEvent* event) {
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
    Save();
    event->accept();
}
