// SPDX-License-Identifier: Apache-2.0
#include "core/identity/identity.h"

// `ledger` is dereferenced, so it must be non-null. Ready and Busy go ahead silently, Waiting goes
// ahead with a warning, and UsedUp or Failed return null with the ledger's reason as the error.
std::shared_ptr<TRunIdentity> TRunIdentity::Make(const QList<TFieldDef>& fields,
                                                 std::shared_ptr<TValueLedger> ledger,
                                                 QString* error, QString* warning) {
    QString why;
    switch (ledger->Check(fields, &why)) {
        case TLedgerReady::Ready:
        case TLedgerReady::Busy:
            break;
        case TLedgerReady::Waiting:
            *warning = QString(
                           "the ledger cannot be reached now (%1); stations wait for it "
                           "before their first device")
                           .arg(why);
            break;
        case TLedgerReady::UsedUp:
        case TLedgerReady::Failed:
            *error = why;
            return nullptr;
    }
    auto identity = std::make_shared<TRunIdentity>();
    identity->mFields = fields;
    identity->mLedger = std::move(ledger);
    return identity;
}

// Fields and values are paired by index, up to the shorter list. A field past the image's end
// grows it with zeros first: in a 100-byte image, a 4-byte field at 98 appends 2 zero bytes, then
// overwrites bytes 98 to 101.
QByteArray DeviceBytes(const QByteArray& image, const QList<TFieldDef>& fields,
                       const QList<TIssuedValue>& values) {
    QByteArray device = image;
    for (int i = 0; i < fields.size() && i < values.size(); ++i) {
        const TFieldDef& f = fields[i];
        QString error;
        const std::optional<QByteArray> bytes = EncodeField(f.Format, values[i].Value, &error);
        if (!bytes) continue;  // the ledger issues only values that fit
        const qint64 end = f.Offset + bytes->size();
        if (end > device.size()) device.append(int(end - device.size()), '\0');
        device.replace(int(f.Offset), int(bytes->size()), *bytes);
    }
    return device;
}
