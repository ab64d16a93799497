// SPDX-License-Identifier: Apache-2.0
// Every received byte passes here: counted, shown in the hex view, and captured while a
// burn procedure waits for a reply.
#include <QCheckBox>

#include "core/base/counters.h"
#include "window/frm_main.h"
#include "window/widgets/hex_view.h"

void TFrmMain::ComPortRxChar(QObject*, int Count) {
    const QByteArray bytes = ComPort->ReadBytes(Count);
    AddWrapping(RxCount, Count);
    ShowRxCount();
    if (CB_InfoOut->isChecked()) MPHexEditorEx1->AppendBuffer(bytes);
    Station->Capture(bytes);
}

void TFrmMain::Btn_ClearClick(QObject*) {
    MPHexEditorEx1->Clear();
}
