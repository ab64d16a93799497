#include "core/identity/identity.h"

std::shared_ptr<TRunIdentity> TRunIdentity::Make(const QList<TFieldDef>& fields,
                                                 const QString& ledgerPath, qint64 imageBytes,
                                                 QString* error) {
    if (!CheckFields(fields, imageBytes, error)) return nullptr;
    if (ledgerPath.isEmpty()) {
        *error = "fields need a ledger to issue their values from (--ledger FILE)";
        return nullptr;
    }
    auto identity = std::make_shared<TRunIdentity>();
    identity->mFields = fields;
    identity->mLedger = TLedger::Open(ledgerPath, error);
    if (!identity->mLedger || !identity->mLedger->HasValuesFor(fields, error)) return nullptr;
    return identity;
}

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
