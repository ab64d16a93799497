// SPDX-License-Identifier: Apache-2.0
#include "board/station_table.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPair>

namespace {

// A text cell: its text, its place, and the table as its parent.
class TCellAccessible : public QAccessibleInterface {
  public:
    TCellAccessible(QTableWidget* table, int row, int column)
        : mTable(table), mRow(row), mColumn(column) {}

    bool isValid() const override {
        return mTable && mRow < mTable->rowCount() && mColumn < mTable->columnCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return mTable ? mTable->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(mTable);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) return {};
        const QTableWidgetItem* item = mTable->item(mRow, mColumn);
        return item ? item->text() : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect cell = mTable->visualItemRect(mTable->item(mRow, mColumn));
        return QRect(mTable->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override { return {}; }

    int Row() const { return mRow; }
    int Column() const { return mColumn; }

  private:
    QPointer<QTableWidget> mTable;
    const int mRow;
    const int mColumn;
};

class TStationTableAccessible : public QAccessibleWidget {
  public:
    explicit TStationTableAccessible(QWidget* table)
        : QAccessibleWidget(table, QAccessible::Table) {}
    ~TStationTableAccessible() override {
        for (const QAccessible::Id id : std::as_const(mCells))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return Table()->rowCount() * Table()->columnCount(); }
    QAccessibleInterface* child(int index) const override {
        const int columns = Table()->columnCount();
        if (index < 0 || index >= childCount() || columns == 0) return nullptr;
        const int row = index / columns, column = index % columns;
        if (QWidget* widget = Table()->cellWidget(row, column))
            return QAccessible::queryAccessibleInterface(widget);
        const auto key = qMakePair(row, column);
        if (QAccessibleInterface* known = QAccessible::accessibleInterface(mCells.value(key)))
            return known;
        auto* cell = new TCellAccessible(Table(), row, column);
        mCells.insert(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        const int columns = Table()->columnCount();
        for (int row = 0; row < Table()->rowCount(); ++row)
            for (int column = 0; column < columns; ++column)
                if (child->object() && Table()->cellWidget(row, column) == child->object())
                    return row * columns + column;
        if (const auto* cell = dynamic_cast<const TCellAccessible*>(child))
            return cell->Row() * columns + cell->Column();
        return -1;
    }

  private:
    QTableWidget* Table() const { return static_cast<QTableWidget*>(widget()); }
    mutable QHash<QPair<int, int>, QAccessible::Id> mCells;
};

QAccessibleInterface* StationTableFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TStationTable") && object && object->isWidgetType())
        return new TStationTableAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

TStationTable::TStationTable(int rows, int columns, QWidget* parent)
    : QTableWidget(rows, columns, parent) {}

void InstallStationTableAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(StationTableFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
