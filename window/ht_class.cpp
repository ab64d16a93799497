// SPDX-License-Identifier: Apache-2.0
#include "window/ht_class.h"

#include "core/protocol/firmware_file.h"

TFrm_HtClass* Frm_HtClass = nullptr;

TFrm_HtClass::TFrm_HtClass() {
    setWindowTitle("Frm_HtClass");
    resize(928, 480);
}

qint32 TFrm_HtClass::FileSizeByName(const QString& fileName) {
    TFirmwareFile file;
    if (!file.Open(fileName)) return -1;
    // For a 5 GiB file, 0x140000000 bytes, only the low 0x40000000 survives, so 1073741824 is
    // returned.
    return qint32(quint32(quint64(file.Size())));
}
