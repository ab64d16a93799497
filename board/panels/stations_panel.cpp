// SPDX-License-Identifier: Apache-2.0
#include "board/panels/stations_panel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "board/station_table.h"
#include "core/link/port_path.h"

namespace {

// The log widget holds at most this many lines; older ones drop off the top.
constexpr int kLogLines = 2000;
// Column indices in the order they appear; kColumns is their count and sizes the table.
enum TColumn { kPort, kState, kProgress, kDevices, kLast, kAction, kColumns };

// Background per status; Idle, Starting, Stopping and LedgerWaiting have no case of their own and
// come out white, while Error and PortBusy share one colour.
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
    // A device stopped on request shows no result colour, only Idle's white.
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
    // Flow 17 ending at 14:03:09 reads "done, No : 17, 14:03:09".
    return QString("done, No : %1, %2").arg(flow).arg(ended.toString("HH:mm:ss"));
}

// Items are created on first use, selectable and enabled but not editable, so the table cannot be
// typed into.
QTableWidgetItem* Cell(QTableWidget* table, int row, int column) {
    QTableWidgetItem* item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        table->setItem(row, column, item);
    }
    return item;
}

// Skipping identical text keeps a full refresh from touching cells that have not changed.
void SetText(QTableWidgetItem* item, const QString& text) {
    if (item->text() != text) item->setText(text);
}

}  // namespace

TStationsPanel::TStationsPanel(QWidget* parent) : QWidget(parent) {
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    // Installs the accessibility factory once, before the table it serves is built.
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
    Log->setMaximumBlockCount(kLogLines);
    rows->addWidget(Table, 3);
    rows->addLayout(rowButtons);
    rows->addWidget(Log, 1);
    // What to do first, in the table while it has no station.
    EmptyHint = new QLabel(
        "No stations yet: add a port from the list on the left, choose an image with "
        "Image..., then Start all.");
    EmptyHint->setAlignment(Qt::AlignCenter);
    EmptyHint->setWordWrap(true);
    // A layout on the viewport places the hint over the empty cell area, centred there.
    auto* hintRows = new QVBoxLayout(Table->viewport());
    hintRows->addWidget(EmptyHint);
}

// Row i always shows board.Stations()[i]: the row count follows the board first, then each row is
// redrawn, then the selected station's log.
void TStationsPanel::Show(const TBoard& board) {
    const int count = int(board.Stations().size());
    if (Table->rowCount() != count) Table->setRowCount(count);
    EmptyHint->setVisible(count == 0);
    for (int row = 0; row < count; ++row) ShowRow(row, *board.Stations()[row]);
    ShowLog(board);
}

int TStationsPanel::SelectedRow() const {
    const QList<QTableWidgetSelectionRange> ranges = Table->selectedRanges();
    // -1 means no selection; with single selection only the first range can exist.
    return ranges.isEmpty() ? -1 : ranges.first().topRow();
}

void TStationsPanel::SelectRow(int row) {
    if (row >= 0 && row < Table->rowCount()) Table->selectRow(row);
}

// The State text starts from the status word and gains the message for fault statuses, e.g. Error
// with message "no answer" gives "error: no answer".
void TStationsPanel::ShowRow(int row, const TBoardStation& s) {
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
    // Idle together with a last outcome marks a station that ran at least one device and then
    // stopped.
    const bool idleAfterDevice = s.Status == TRowStatus::Idle && last.has_value();
    if (idleAfterDevice)
        state += ", last device " + (last->Result == TDeviceResult::Done
                                         ? DoneText(last->Flow, last->Ended)
                                         : ResultText(last->Result));
    // The identity of the device that row speaks of: done, or ended by a fault.
    const bool endedDevice = s.Status == TRowStatus::Done || s.Status == TRowStatus::TimedOut ||
                             s.Status == TRowStatus::Error || s.Status == TRowStatus::PortGone ||
                             idleAfterDevice;
    // Each value reads "Field Text", and the values are joined by commas after a middle dot.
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
    // A stopped station takes the colour of how its last device ended rather than Idle's white.
    const QColor colour = idleAfterDevice ? LastColour(last->Result) : StatusColour(s.Status);
    // Only the State cell is compared, since the four coloured cells are always set together; the
    // progress and action columns hold widgets and are not coloured.
    if (stateItem->background().color() != colour)
        for (int c : {kPort, kState, kDevices, kLast}) Cell(Table, row, c)->setBackground(colour);
    SetText(Cell(Table, row, kDevices), QString::number(engine.Devices));
    // How the last device ended, unless it was done: "stopped after 0.6 s, 0 resends".
    QString lastText;
    // 1500 ms from start to end with 2 resends reads "1.5 s, 2 resends"; any result other than
    // Done is put in front with "after".
    if (last) {
        lastText = QString("%1 s, %2 resends")
                       .arg(double(last->Started.msecsTo(last->Ended)) / 1000.0, 0, 'f', 1)
                       .arg(last->Resends);
        if (last->Result != TDeviceResult::Done)
            lastText = ResultText(last->Result) + " after " + lastText;
    }
    SetText(Cell(Table, row, kLast), lastText);

    // The bar is made once per row and reused on each refresh.
    auto* bar = qobject_cast<QProgressBar*>(Table->cellWidget(row, kProgress));
    if (!bar) {
        bar = new QProgressBar;
        bar->setFormat("%v/%m");
        Table->setCellWidget(row, kProgress, bar);
    }
    // Progress counts blocks only while burning with a known block count; otherwise the scale is
    // 1, full for Done and empty for anything else, with the text hidden.
    const bool burning = s.Status == TRowStatus::Burning && engine.Blocks > 0;
    const int total = burning ? engine.Blocks : 1;
    const int value = burning ? engine.Block : (s.Status == TRowStatus::Done ? 1 : 0);
    // Screen readers and test tools reach the bar and the button by the station they serve.
    const QString barName = "Progress of " + s.Port;
    if (bar->accessibleName() != barName) bar->setAccessibleName(barName);
    if (bar->maximum() != total) bar->setMaximum(total);
    if (bar->value() != value) bar->setValue(value);
    bar->setTextVisible(burning);

    // The button is made once per row; its click handler looks for the button's current row each
    // time, because a row number captured here would be wrong once rows move.
    auto* button = qobject_cast<QPushButton*>(Table->cellWidget(row, kAction));
    if (!button) {
        button = new QPushButton;
        Table->setCellWidget(row, kAction, button);
        // The row a button stands in changes when rows move; it asks for its row each time.
        connect(button, &QPushButton::clicked, this, [this, button] {
            for (int r = 0; r < Table->rowCount(); ++r)
                if (Table->cellWidget(r, kAction) == button) emit ToggleRequested(r);
        });
    }
    // The caption follows whether the station runs, and the accessible name adds the port, e.g.
    // "Stop COM3".
    const QString caption = s.Running() ? "Stop" : "Start";
    if (button->text() != caption) button->setText(caption);
    const QString buttonName = caption + " " + s.Port;
    if (button->accessibleName() != buttonName) button->setAccessibleName(buttonName);
}

// Remembers which station was shown and its LogTotal at that time, so a refresh appends only lines
// that came since.
void TStationsPanel::ShowLog(const TBoard& board) {
    const int row = SelectedRow();
    const TBoardStation* s =
        row >= 0 && row < int(board.Stations().size()) ? board.Stations()[row].get() : nullptr;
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
    // The pointer is only compared with the selected station and is never read through.
    mLogShownFor = s;
    mLogShownTotal = s->LogTotal;
}
