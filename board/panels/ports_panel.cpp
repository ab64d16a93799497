// SPDX-License-Identifier: Apache-2.0
#include "board/panels/ports_panel.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TPortsPanel::TPortsPanel(QWidget* parent) : QGroupBox("Ports", parent) {
    auto* rows = new QVBoxLayout(this);
    PortList = new QListWidget;
    PortList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    PortEdit = new QLineEdit;
    PortEdit->setPlaceholderText("or a path: /dev/serial/by-id/...");
    RefreshButton = new QPushButton("Refresh");
    AddButton = new QPushButton("Add");
    AddAllButton = new QPushButton("Add all");
    rows->addWidget(PortList, 1);
    rows->addWidget(PortEdit);
    rows->addWidget(RefreshButton);
    rows->addWidget(AddButton);
    rows->addWidget(AddAllButton);
}

// The selection is kept by text across refreshes. A selected port still listed stays selected, and
// one that vanished drops out.
void TPortsPanel::Show(const QStringList& ports) {
    QStringList selected;
    for (QListWidgetItem* item : PortList->selectedItems()) selected.append(item->text());
    PortList->clear();
    PortList->addItems(ports);
    for (int i = 0; i < PortList->count(); ++i)
        if (selected.contains(PortList->item(i)->text())) PortList->item(i)->setSelected(true);
}

// Returns the selected ports, then the typed path if any. The typed path is only trimmed, so it
// can repeat a selected port.
QStringList TPortsPanel::Chosen() const {
    QStringList ports;
    for (QListWidgetItem* item : PortList->selectedItems()) ports.append(item->text());
    const QString typed = PortEdit->text().trimmed();
    if (!typed.isEmpty()) ports.append(typed);
    return ports;
}

// Returns every listed port, whatever is selected, and never the typed path.
QStringList TPortsPanel::All() const {
    QStringList ports;
    for (int i = 0; i < PortList->count(); ++i) ports.append(PortList->item(i)->text());
    return ports;
}
