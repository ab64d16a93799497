// SPDX-License-Identifier: Apache-2.0
#include "window/link/com_combo.h"

#include "gui/guard.h"

TComComboBox::TComComboBox(TComPort* port, QWidget* parent) : QComboBox(parent), mPort(port) {
    setMaxVisibleItems(18);
    // A pick by the user runs SelectionChanged inside Guarded; setCurrentIndex in SetComProperty
    // does not raise activated, so refilling the list never writes back to the port.
    QObject::connect(this, &QComboBox::activated, this,
                     [this] { Guarded([this] { SelectionChanged(); }); });
}

void TComComboBox::SetComProperty(TComProperty property) {
    mProperty = property;
    QStringList items;
    if (property == TComProperty::cpPort)
        TComPort::ListPorts(items);
    else
        items = ComPropertyItems(property);
    clear();
    addItems(items);
    // indexOf returns -1 when the port's current text is not among the items, which leaves nothing
    // selected, as cpNone does.
    setCurrentIndex(property == TComProperty::cpNone
                        ? -1
                        : items.indexOf(SettingText(mPort->Settings(), property)));
}

QString TComComboBox::Text() const {
    return currentIndex() < 0 ? QString() : currentText();
}

void TComComboBox::SelectionChanged() {
    // With cpNone there is no setting to write, yet OnChange is still raised.
    if (AutoApply && mProperty != TComProperty::cpNone) {
        TComSettings settings = mPort->Settings();
        ApplySettingText(settings, mProperty, Text());
        mPort->SetSettings(settings);
    }
    if (OnChange) OnChange(this);
}
