// SPDX-License-Identifier: Apache-2.0
// The device record: one row for every device that got past the handshake, so that a line
// can prove which image went into which device, when, on which station, and how it ended.
// A CSV file (RFC 4180, UTF-8, CRLF line ends) with a header row; the same fields go into
// vardo-burn's JSON events.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

#include "core/station/device_outcome.h"

struct TImageSnapshot;
class TLockedFile;

// One device as its row tells it.
struct TDeviceRecord {
    QString Station;  // the port as given
    QString Adapter;  // the USB adapter's serial number and description; empty when unknown
    QString Image;    // path
    qint64 ImageBytes = 0;
    QString ImageSha256;   // lower-case hex
    QString DeviceSha256;  // of the bytes the device got: the image with its values in
    QString Bench;         // the bench the station belongs to, among a line's
    TDeviceOutcome Outcome;
};

TDeviceRecord DeviceRecordOf(const QString& station, const QString& adapter,
                             const TImageSnapshot& image, const TDeviceOutcome& outcome,
                             const QString& bench);

// One column: its name in the header and the value for this device, a string or a number.
struct TRecordField {
    QString Name;
    QVariant Value;
};
// The columns in order: those of every record, device_sha256, bench, record_id, then one for
// each value of the device's identity, named after its field. A legacy row stops before
// device_sha256, as rows did before devices had identities and ids.
QList<TRecordField> DeviceRecordFields(const TDeviceRecord& record, bool legacy = false);
// The header row for a run with these fields, and a device's row, each with its CRLF.
QByteArray DeviceRecordHeader(const QStringList& fieldNames = {}, bool legacy = false);
QByteArray DeviceRecordRow(const TDeviceRecord& record, bool legacy = false);
// One field as RFC 4180 writes it: quoted when it holds a comma, a quote, CR or LF.
QByteArray CsvField(const QString& text);

// What the system knows of the USB adapter behind a port: "SERIAL (description)", either
// one alone, or empty.
QString AdapterOf(const QString& port);

// A record file shared by every station that appends to it, in this process and in others.
// Each append takes the process's mutex and an exclusive flock(2) on the file, so rows never
// interleave; writes the whole row (and the header first, when the file is empty) and fsyncs
// it before it returns. A file whose last line was cut short is mended by ending that line.
class TDeviceRecordFile {
  public:
    // Creates the file when it is missing and checks one that exists: its first line must be
    // the header for the run's fields, or, for a run without fields, the legacy header, whose
    // file then gets legacy rows. Null, with `error` set, when it cannot be used; a refused
    // file is left as it was, byte for byte.
    static std::shared_ptr<TDeviceRecordFile> Open(const QString& path, QString* error,
                                                   const QStringList& fieldNames = {});

    const QString& Path() const { return mPath; }
    // The file has the legacy header: its rows have no record ids.
    bool Legacy() const { return mLegacy; }
    // From any thread. False, with `error` set, when the row is not on disk.
    bool Append(const TDeviceRecord& record, QString* error);

  private:
    TDeviceRecordFile(const QString& path, const QStringList& fieldNames)
        : mPath(path), mFieldNames(fieldNames) {}
    bool HeaderOk(const TLockedFile& file, qint64 size, QString* error);
    // With the file open and locked: the header check, the mending and the write of
    // `record`'s row (none: only the check and the mending).
    bool AppendLocked(TLockedFile& file, const TDeviceRecord* record, QString* error);

    const QString mPath;
    const QStringList mFieldNames;
    QMutex mMutex;
    bool mLegacy = false;  // the file has the legacy header
    // The file as last seen: bytes up to mWholeUpTo end on a whole row and have been checked.
    quint64 mDevice = 0;
    quint64 mInode = 0;
    qint64 mWholeUpTo = -1;
};
