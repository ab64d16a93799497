// SPDX-License-Identifier: Apache-2.0
#include "board/station_table.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QPair>

namespace {

// A column's name as a screen reader says it: the header's accessible text where the header
// shows none (the Start/Stop column), else its text.
QString ColumnName(const QTableWidget* table, int column) {
    // A column without a header item has an empty name.
    const QTableWidgetItem* header = table->horizontalHeaderItem(column);
    if (!header) return {};
    const QString spoken = header->data(Qt::AccessibleTextRole).toString();
    return spoken.isEmpty() ? header->text() : spoken;
}

// What every piece of the table has: the table as its parent, and a place in it.
class TTablePart : public QAccessibleInterface {
  public:
    // mTable is a QPointer, so once the table is destroyed it reads null and each part reports
    // itself invalid.
    explicit TTablePart(QTableWidget* table) : mTable(table) {}

    // These parts stand for no QObject of their own; Qt reaches them through the ids the table
    // registers for them.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return mTable ? mTable->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    // The parent is whatever interface Qt gives for the table, which the factory below makes for a
    // TStationTable.
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(mTable);
    }
    void setText(QAccessible::Text, const QString&) override {}

  protected:
    QPointer<QTableWidget> mTable;
};

// A column's header: in the header row, which is row -1 of the table's cells.
class THeaderAccessible : public TTablePart, public QAccessibleTableCellInterface {
  public:
    THeaderAccessible(QTableWidget* table, int column) : TTablePart(table), mColumn(column) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TableCellInterface
                   ? static_cast<QAccessibleTableCellInterface*>(this)
                   : nullptr;
    }

    // Only the upper bound is checked; the table asks for headers with columns from 0 upward.
    bool isValid() const override { return mTable && mColumn < mTable->columnCount(); }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? ColumnName(mTable, mColumn) : QString();
    }
    // The section is found in the header viewport's coordinates and mapped to screen coordinates,
    // which accessibility rectangles use.
    QRect rect() const override {
        if (!isValid()) return {};
        const QHeaderView* header = mTable->horizontalHeader();
        const QRect section(header->sectionViewportPosition(mColumn), 0,
                            header->sectionSize(mColumn), header->height());
        return QRect(header->viewport()->mapToGlobal(section.topLeft()), section.size());
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override { return {}; }

    // The table cell interface.
    bool isSelected() const override { return false; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return mColumn; }
    // Row -1 fits the table's child numbering: (1 + -1) * columns + column puts headers first, at
    // indices 0 to columns - 1.
    int rowIndex() const override { return -1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

  private:
    const int mColumn;
};

// A cell: its text, or the widget in it (the Start/Stop button, the progress bar) as its one
// child; its row, its column and its column's header.
class TCellAccessible : public TTablePart, public QAccessibleTableCellInterface {
  public:
    // mHeader is the table's cached header interface for this column, which the cell hands out as
    // its column header.
    TCellAccessible(QTableWidget* table, int row, int column, QAccessibleInterface* header)
        : TTablePart(table), mRow(row), mColumn(column), mHeader(header) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TableCellInterface
                   ? static_cast<QAccessibleTableCellInterface*>(this)
                   : nullptr;
    }
    bool isValid() const override {
        return mTable && mRow < mTable->rowCount() && mColumn < mTable->columnCount();
    }
    // Only the one child widget can be hit; its rectangle and the point are both in screen
    // coordinates.
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* inside = child(0);
        return inside && inside->rect().contains(x, y) ? inside : nullptr;
    }
    QAccessibleInterface* child(int index) const override {
        QWidget* widget = Widget();
        return index == 0 && widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    }
    int childCount() const override { return Widget() ? 1 : 0; }
    // A child counts as this cell's only when it stands for the widget in the cell.
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && Widget() && child->object() == Widget() ? 0 : -1;
    }
    // An item's text is preferred; a cell without one speaks its widget's accessible name, e.g.
    // "Progress of COM3".
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) return {};
        if (const QTableWidgetItem* item = mTable->item(mRow, mColumn)) return item->text();
        const QWidget* widget = Widget();
        return widget ? widget->accessibleName() : QString();
    }
    QRect rect() const override {
        if (!isValid()) return {};
        // The cell's rectangle in viewport coordinates is mapped to the screen the same way as a
        // header's.
        const QRect cell = mTable->visualRect(mTable->model()->index(mRow, mColumn));
        return QRect(mTable->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.selectable = true;
        s.selected = isSelected();
        return s;
    }

    // The table cell interface.
    bool isSelected() const override {
        // Selection comes from the table's selection model, so an invalid cell counts as not
        // selected.
        return isValid() &&
               mTable->selectionModel()->isSelected(mTable->model()->index(mRow, mColumn));
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {mHeader}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return mColumn; }
    int rowIndex() const override { return mRow; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

  private:
    QWidget* Widget() const { return isValid() ? mTable->cellWidget(mRow, mColumn) : nullptr; }

    const int mRow;
    const int mColumn;
    QAccessibleInterface* const mHeader;
};

// The table: the header row, then its cells row by row, as its children, where Qt's item
// views count them when they report a selection or the current cell (the row of row
// headers is hidden on the board); and the table interface, so that a screen reader reads
// rows, columns and each cell's header.
class TStationTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
  public:
    explicit TStationTableAccessible(QWidget* table)
        : QAccessibleWidget(table, QAccessible::Table) {}
    // Every header and cell this table made was registered with Qt, so each is deleted through its
    // id here.
    ~TStationTableAccessible() override {
        for (const QAccessible::Id id : std::as_const(mCells))
            QAccessible::deleteAccessibleInterface(id);
        for (const QAccessible::Id id : std::as_const(mHeaders))
            QAccessible::deleteAccessibleInterface(id);
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The header row counts as a row of children: 3 rows and 6 columns give 24 children, 0 to 5
    // headers and 6 to 11 row 0.
    int childCount() const override { return (1 + Rows()) * Columns(); }
    QAccessibleInterface* child(int index) const override {
        const int columns = Columns();
        if (index < 0 || index >= childCount() || columns == 0) return nullptr;
        // Index 13 with 6 columns gives row 13 / 6 - 1 = 1 and column 1, the cell at row 1, column
        // 1.
        const int row = index / columns - 1, column = index % columns;
        return row < 0 ? Header(column) : cellAt(row, column);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        // tableCellInterface is not const, hence the cast; a cell of another table gets -1 and
        // never an index here.
        if (QAccessibleTableCellInterface* cell =
                const_cast<QAccessibleInterface*>(child)->tableCellInterface())
            if (cell->table() == this)
                return (1 + cell->rowIndex()) * Columns() + cell->columnIndex();
        return -1;
    }

    // The table interface.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    // Cells are made on first request and found again through their id; an id that is missing or
    // whose interface Qt has dropped yields nothing, and a new cell is made and registered.
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || column < 0 || row >= Rows() || column >= Columns()) return nullptr;
        const auto key = qMakePair(row, column);
        if (QAccessibleInterface* known = QAccessible::accessibleInterface(mCells.value(key)))
            return known;
        auto* cell = new TCellAccessible(Table(), row, column, Header(column));
        // Registering hands the cell to Qt's registry, which the destructor later asks to delete
        // it.
        mCells.insert(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    int columnCount() const override { return Columns(); }
    int rowCount() const override { return Rows(); }
    QString columnDescription(int column) const override { return ColumnName(Table(), column); }
    QString rowDescription(int) const override { return {}; }
    int selectedCellCount() const override { return selectedCells().size(); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (const QModelIndex& index : Table()->selectionModel()->selectedIndexes())
            cells << cellAt(index.row(), index.column());
        return cells;
    }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return selectedRows().size(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        QList<int> rows;
        for (const QModelIndex& index : Table()->selectionModel()->selectedRows())
            rows << index.row();
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override {
        // The empty parent index means a row of the top-level model.
        return Table()->selectionModel()->isRowSelected(row, {});
    }
    bool selectRow(int row) override {
        if (row < 0 || row >= Rows()) return false;
        Table()->selectRow(row);
        return true;
    }
    bool selectColumn(int) override { return false; }
    // Unselecting a selected row clears the whole selection.
    bool unselectRow(int row) override {
        if (!isRowSelected(row)) return false;
        Table()->clearSelection();
        return true;
    }
    bool unselectColumn(int) override { return false; }
    // Changes to the model are ignored; cells are looked up by row and column on each call, and a
    // cached cell past the table's end reports itself invalid.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

  private:
    QTableWidget* Table() const { return static_cast<QTableWidget*>(widget()); }
    int Rows() const { return Table()->rowCount(); }
    int Columns() const { return Table()->columnCount(); }
    QAccessibleInterface* Header(int column) const {
        if (QAccessibleInterface* known = QAccessible::accessibleInterface(mHeaders.value(column)))
            return known;
        auto* header = new THeaderAccessible(Table(), column);
        mHeaders.insert(column, QAccessible::registerAccessibleInterface(header));
        return header;
    }

    mutable QHash<QPair<int, int>, QAccessible::Id> mCells;
    mutable QHash<int, QAccessible::Id> mHeaders;
};

// Makes the table interface only for a widget that Qt names with the class name TStationTable; any
// other object gets null here.
QAccessibleInterface* StationTableFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TStationTable") && object && object->isWidgetType())
        return new TStationTableAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

TStationTable::TStationTable(int rows, int columns, QWidget* parent)
    : QTableWidget(rows, columns, parent) {}

// The static's initializer runs once per process, so building several panels installs the factory
// only once.
void InstallStationTableAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(StationTableFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
