// SPDX-License-Identifier: Apache-2.0
// A field of a device's identity: where in the image it goes, how its value is written there,
// and where its values come from. Defined as NAME@PLACE:FORMAT:SOURCE, e.g.
// serial@0x1F0:u32le:counter=1000..99999 or mac@0x08004200:mac:list=macs.txt.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct TFieldFormat {
    enum class TKind { Unsigned, Mac, Text };
    TKind Kind = TKind::Unsigned;
    int Bytes = 4;           // in the image: 1, 2, 4 or 8; 6 for a MAC; prefix and digits
    bool BigEndian = false;  // unsigned integers
    bool HexDigits = false;  // text: upper-case hex, else decimal
    QByteArray Prefix;       // text: written before the digits
    int Digits = 0;          // text: zero-padded to this many

    // The largest value the format can hold.
    quint64 Max() const;
};

struct TFieldSource {
    enum class TKind { Counter, List };
    TKind Kind = TKind::Counter;
    quint64 Start = 0;  // counter: the first value, every Step up to Last
    quint64 Last = 0;
    quint64 Step = 1;
    QString ListPath;       // list: one value a line, taken in order
    QList<quint64> Values;  // list: as read
};

struct TFieldDef {
    QString Name;
    qint64 Offset = 0;  // into the image; a place from kFlashStart up is a flash address
    TFieldFormat Format;
    TFieldSource Source;
};

// One definition; a list source's file is read here. Nullopt with `error` set when it is
// malformed, a value does not fit its format, or a list line is malformed (with its number).
std::optional<TFieldDef> ParseFieldDef(const QString& text, QString* error);
// A file of definitions, one a line; blank lines and lines beginning with # are skipped.
std::optional<QList<TFieldDef>> ReadFieldFile(const QString& path, QString* error);
// The same from lines already read; an error names `where` and the line's number.
std::optional<QList<TFieldDef>> ParseFieldLines(const QStringList& lines, const QString& where,
                                                QString* error);
// The fields of one run against its image: names unique, each inside the blocks that are
// burned (`imageBytes` padded to whole blocks), none overlapping another.
bool CheckFields(const QList<TFieldDef>& fields, qint64 imageBytes, QString* error);

// A value as the format writes it into the image; nullopt with `error` set when it does
// not fit.
std::optional<QByteArray> EncodeField(const TFieldFormat& format, quint64 value, QString* error);
// A value as records, events and people read it: a number, "70:B3:D5:A0:00:00", or the text
// as the device holds it ("SN-00012345").
QString FieldValueText(const TFieldFormat& format, quint64 value);
// A value as a source or list file gives it: decimal or 0x-hex; for a MAC 12 hex digits,
// with or without colons or dashes, or 0x-hex; for a text, its digits (hex digits for a hex
// text), or the whole text, prefix and all.
std::optional<quint64> ParseFieldValue(const TFieldFormat& format, const QString& text);
