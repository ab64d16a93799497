// SPDX-License-Identifier: Apache-2.0
// The serial ports to add stations on: the system's list, which follows the ports as they
// come and go, and any name typed in.
#pragma once

#include <QGroupBox>

class QLineEdit;
class QListWidget;
class QPushButton;

class TPortsPanel : public QGroupBox {
    Q_OBJECT
  public:
    explicit TPortsPanel(QWidget* parent = nullptr);

    // The list anew, its selection kept.
    void Show(const QStringList& ports);
    // The ports selected in the list, and the one typed in.
    QStringList Chosen() const;
    QStringList All() const;

    QListWidget* PortList;
    QLineEdit* PortEdit;
    QPushButton* RefreshButton;
    QPushButton* AddButton;
    QPushButton* AddAllButton;
};
