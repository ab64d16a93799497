// SPDX-License-Identifier: Apache-2.0
#include "core/identity/field.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "core/protocol/protocol.h"

namespace {

// A name has one to 32 characters.
const QRegularExpression kName("^[a-z][a-z0-9_]{0,31}$");
// A text format is a prefix of printable ASCII characters, without space, ':' or braces, then {dec
// N} or {hex N}, where N has one or two digits; N is checked against its range later.
const QRegularExpression kText(
    "^([\\x21-\\x39\\x3B-\\x7A\\x7C\\x7E]*)\\{(dec|hex)([0-9]{1,2})\\}$");
constexpr int kMacBytes = 6;

// Accepts "0x" plus hex digits, or a string that starts with a digit; anything else, such as "",
// "-5", "+5", a bare "0x" or a number past 64 bits, gives nullopt.
std::optional<quint64> ParseNumber(QString text) {
    bool ok = false;
    quint64 value = 0;
    if (text.startsWith("0x", Qt::CaseInsensitive))
        value = text.mid(2).toULongLong(&ok, 16);
    else if (!text.isEmpty() && text[0].isDigit())
        value = text.toULongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

// The formats are tried in the order unsigned, "mac", text; only the text form can contain braces,
// so the three never overlap.
std::optional<TFieldFormat> ParseFormat(const QString& text, QString* error) {
    TFieldFormat f;
    static const QRegularExpression unsignedFormat("^u(8|16|32|64)(le|be)?$");
    if (const QRegularExpressionMatch m = unsignedFormat.match(text); m.hasMatch()) {
        f.Kind = TFieldFormat::TKind::Unsigned;
        // The bit count becomes a byte count: "u32be" gives 4 bytes, big-endian; "u8" needs no
        // byte order.
        f.Bytes = m.captured(1).toInt() / 8;
        if (f.Bytes > 1 && m.captured(2).isEmpty()) {
            *error = QString("the format '%1' needs its byte order: %1le or %1be").arg(text);
            return std::nullopt;
        }
        f.BigEndian = m.captured(2) == "be";
        return f;
    }
    if (text == "mac") {
        f.Kind = TFieldFormat::TKind::Mac;
        f.Bytes = kMacBytes;
        return f;
    }
    if (const QRegularExpressionMatch m = kText.match(text); m.hasMatch()) {
        f.Kind = TFieldFormat::TKind::Text;
        f.Prefix = m.captured(1).toLatin1();
        f.HexDigits = m.captured(2) == "hex";
        f.Digits = m.captured(3).toInt();
        const int most = f.HexDigits ? 16 : 20;
        if (f.Digits < 1 || f.Digits > most) {
            *error = QString("a %1 text has 1 to %2 digits, not %3")
                         .arg(m.captured(2))
                         .arg(most)
                         .arg(f.Digits);
            return std::nullopt;
        }
        // The bytes a text field takes in the image are its prefix plus its padded digits:
        // "SN-{dec8}" takes 3 + 8 = 11.
        f.Bytes = int(f.Prefix.size()) + f.Digits;
        return f;
    }
    *error = QString(
                 "unknown format '%1' (u8, u16le, u16be, u32le, u32be, u64le, u64be, mac, "
                 "or text such as SN-{dec8} or {hex12})")
                 .arg(text);
    return std::nullopt;
}

bool Fits(const TFieldFormat& format, quint64 value, const QString& name, QString* error) {
    if (value <= format.Max()) return true;
    *error = QString("the value %1 does not fit the field %2")
                 .arg(format.Kind == TFieldFormat::TKind::Mac ? QString::number(value, 16).toUpper()
                                                              : QString::number(value))
                 .arg(name);
    return false;
}

// Line numbers count every line, blank ones too, so they match the file; values are kept in file
// order, and a repeated value or a list with no values is an error.
bool ReadList(TFieldDef& field, QString* error) {
    QFile file(field.Source.ListPath);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QString("cannot read the list %1 of the field %2: %3")
                     .arg(field.Source.ListPath, field.Name, file.errorString());
        return false;
    }
    QSet<quint64> seen;
    int number = 0;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        ++number;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty()) continue;
        const std::optional<quint64> value = ParseFieldValue(field.Format, line);
        if (!value || !Fits(field.Format, *value, field.Name, error)) {
            *error = QString("%1 line %2: '%3' is not a value of the field %4")
                         .arg(field.Source.ListPath)
                         .arg(number)
                         .arg(line, field.Name);
            return false;
        }
        if (seen.contains(*value)) {
            *error = QString("%1 line %2: '%3' is there twice")
                         .arg(field.Source.ListPath)
                         .arg(number)
                         .arg(line);
            return false;
        }
        seen.insert(*value);
        field.Source.Values.append(*value);
    }
    if (field.Source.Values.isEmpty()) {
        *error = QString("the list %1 of the field %2 holds no value")
                     .arg(field.Source.ListPath, field.Name);
        return false;
    }
    return true;
}

bool ParseSource(TFieldDef& field, const QString& text, QString* error) {
    TFieldSource& s = field.Source;
    // The counter pattern splits at the first "..": "counter=1000..99999/5" gives first 1000, last
    // 99999 and step 5. Both ends are parsed in the field's own format, so a MAC counter can be
    // written with colons.
    if (text.startsWith("list=")) {
        s.Kind = TFieldSource::TKind::List;
        s.ListPath = text.mid(5);
        return ReadList(field, error);
    }
    static const QRegularExpression counter("^counter=(\\S+?)\\.\\.(\\S+?)(?:/([0-9]+))?$");
    const QRegularExpressionMatch m = counter.match(text);
    const std::optional<quint64> start =
        m.hasMatch() ? ParseFieldValue(field.Format, m.captured(1)) : std::nullopt;
    const std::optional<quint64> last =
        m.hasMatch() ? ParseFieldValue(field.Format, m.captured(2)) : std::nullopt;
    if (!start || !last) {
        *error = QString(
                     "unknown source '%1' (counter=FIRST..LAST, counter=FIRST..LAST/STEP "
                     "or list=FILE)")
                     .arg(text);
        return false;
    }
    s.Kind = TFieldSource::TKind::Counter;
    s.Start = *start;
    s.Last = *last;
    // A step too large for 64 bits converts to 0, so it is rejected with a zero step.
    s.Step = m.captured(3).isEmpty() ? 1 : m.captured(3).toULongLong();
    if (s.Step == 0 || s.Last < s.Start) {
        *error = QString(
                     "the counter of the field %1 counts from %2 up to %3 in steps of at "
                     "least 1")
                     .arg(field.Name, m.captured(1), m.captured(2));
        return false;
    }
    // Only Last is checked against the format's largest value, because Start is never above it.
    return Fits(field.Format, s.Last, field.Name, error);
}

}  // namespace

quint64 TFieldFormat::Max() const {
    switch (Kind) {
        case TKind::Unsigned:
            // Eight bytes are handled apart because shifting by 64 bits is undefined.
            return Bytes == 8 ? ~quint64(0) : (quint64(1) << (8 * Bytes)) - 1;
        case TKind::Mac:
            return (quint64(1) << 48) - 1;
        case TKind::Text: {
            if (HexDigits) return Digits >= 16 ? ~quint64(0) : (quint64(1) << (4 * Digits)) - 1;
            if (Digits >= 20) return ~quint64(0);  // 10^20 - 1 is past what 64 bits hold
            quint64 max = 0;
            // A decimal text of N digits holds up to N nines: 3 digits give 999.
            for (int i = 0; i < Digits; ++i) max = max * 10 + 9;
            return max;
        }
    }
    return 0;
}

std::optional<TFieldDef> ParseFieldDef(const QString& text, QString* error) {
    // The name cannot contain '@', and the place and the format cannot contain ':'; the source
    // takes the rest, colons and all, so MAC values and paths fit there.
    static const QRegularExpression shape("^([^@]*)@([^:]*):([^:]*):(.*)$");
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch()) {
        *error = QString("a field is NAME@PLACE:FORMAT:SOURCE, not '%1'").arg(text);
        return std::nullopt;
    }
    TFieldDef field;
    field.Name = m.captured(1);
    if (!kName.match(field.Name).hasMatch()) {
        *error = QString(
                     "a field's name is a lower-case letter, then letters, digits or _, "
                     "not '%1'")
                     .arg(field.Name);
        return std::nullopt;
    }
    const std::optional<quint64> place = ParseNumber(m.captured(2));
    if (!place) {
        *error = QString("the place of the field %1 is a number, not '%2'")
                     .arg(field.Name, m.captured(2));
        return std::nullopt;
    }
    // A place at or above kFlashStart counts as a flash address and is rebased to an offset into
    // the image; a lower place is an offset already.
    const quint64 offset = *place >= kFlashStart ? *place - kFlashStart : *place;
    if (offset >= quint64(kMaxImageBytes)) {
        *error = QString("the place of the field %1 lies past any image: %2")
                     .arg(field.Name, m.captured(2));
        return std::nullopt;
    }
    field.Offset = qint64(offset);
    // The format is parsed before the source, because the source's values are read in that format.
    const std::optional<TFieldFormat> format = ParseFormat(m.captured(3), error);
    if (!format) return std::nullopt;
    field.Format = *format;
    if (!ParseSource(field, m.captured(4), error)) return std::nullopt;
    return field;
}

std::optional<QList<TFieldDef>> ReadFieldFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QString("cannot read the fields file %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    return ParseFieldLines(QString::fromUtf8(file.readAll()).split('\n'), path, error);
}

std::optional<QList<TFieldDef>> ParseFieldLines(const QStringList& lines, const QString& where,
                                                QString* error) {
    QList<TFieldDef> fields;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const std::optional<TFieldDef> field = ParseFieldDef(line, error);
        if (!field) {
            *error = QString("%1 line %2: %3").arg(where).arg(i + 1).arg(*error);
            return std::nullopt;
        }
        fields.append(*field);
    }
    return fields;
}

bool CheckFields(const QList<TFieldDef>& fields, qint64 imageBytes, QString* error) {
    // The image size is capped at INT_MAX before it is rounded up to whole blocks; a field must
    // end inside those burned bytes.
    const qint64 burned =
        qint64(BlockCountOf(qint32(qMin<qint64>(imageBytes, INT_MAX)))) * BlockSize;
    for (int i = 0; i < fields.size(); ++i) {
        const TFieldDef& f = fields[i];
        if (f.Offset + f.Format.Bytes > burned) {
            *error = QString(
                         "the field %1 (bytes %2 to %3) lies outside the %4 bytes that are "
                         "burned")
                         .arg(f.Name)
                         .arg(f.Offset)
                         .arg(f.Offset + f.Format.Bytes - 1)
                         .arg(burned);
            return false;
        }
        // Each field is compared only with the ones before it, so every pair is checked once. A
        // pair overlaps when each field starts before the other one ends, treating [Offset, Offset
        // + Bytes) as half-open.
        for (int j = 0; j < i; ++j) {
            const TFieldDef& g = fields[j];
            if (g.Name == f.Name) {
                *error = QString("the field %1 is defined twice").arg(f.Name);
                return false;
            }
            if (f.Offset < g.Offset + g.Format.Bytes && g.Offset < f.Offset + f.Format.Bytes) {
                *error = QString("the fields %1 and %2 overlap").arg(g.Name, f.Name);
                return false;
            }
        }
    }
    return true;
}

std::optional<QByteArray> EncodeField(const TFieldFormat& format, quint64 value, QString* error) {
    if (value > format.Max()) {
        *error = QString("the value %1 does not fit its field").arg(value);
        return std::nullopt;
    }
    QByteArray bytes(format.Bytes, '\0');
    switch (format.Kind) {
        case TFieldFormat::TKind::Unsigned:
            // Byte i holds bits 8i to 8i+7; big-endian stores them in reverse order, so u16 0x1234
            // is written 34 12 as le and 12 34 as be.
            for (int i = 0; i < format.Bytes; ++i) {
                const char b = char((value >> (8 * i)) & 0xFF);
                bytes[format.BigEndian ? format.Bytes - 1 - i : i] = b;
            }
            break;
        case TFieldFormat::TKind::Mac:
            // A MAC is always written with its most significant byte first: 0x70B3D5A00000 gives
            // 70 B3 D5 A0 00 00.
            for (int i = 0; i < kMacBytes; ++i)
                bytes[kMacBytes - 1 - i] = char((value >> (8 * i)) & 0xFF);
            break;
        case TFieldFormat::TKind::Text:
            // The Max check above means the digits never exceed Digits, so the result is always
            // Bytes long: 12345 as SN-{dec8} gives "SN-00012345".
            bytes = format.Prefix + QByteArray::number(value, format.HexDigits ? 16 : 10)
                                        .toUpper()
                                        .rightJustified(format.Digits, '0');
            break;
    }
    return bytes;
}

QString FieldValueText(const TFieldFormat& format, quint64 value) {
    switch (format.Kind) {
        case TFieldFormat::TKind::Unsigned:
            return QString::number(value);
        case TFieldFormat::TKind::Mac: {
            QStringList parts;
            for (int i = kMacBytes - 1; i >= 0; --i)
                parts << QString("%1").arg((value >> (8 * i)) & 0xFF, 2, 16, QChar('0')).toUpper();
            return parts.join(':');
        }
        case TFieldFormat::TKind::Text:
            return QString::fromLatin1(format.Prefix) +
                   QString::number(value, format.HexDigits ? 16 : 10)
                       .toUpper()
                       .rightJustified(format.Digits, '0');
    }
    return {};
}

std::optional<quint64> ParseFieldValue(const TFieldFormat& format, const QString& text) {
    if (format.Kind == TFieldFormat::TKind::Text) {
        // The text as the device holds it, or its digits alone.
        QString digits = text;
        const QString prefix = QString::fromLatin1(format.Prefix);
        // The prefix is stripped only when the text is exactly prefix plus Digits long, so
        // "SN-00012345" loses "SN-" and "12345" is read as digits alone.
        if (!prefix.isEmpty() && digits.size() == prefix.size() + format.Digits &&
            digits.startsWith(prefix))
            digits = digits.mid(prefix.size());
        // Decimal digits go through ParseNumber, so a 0x-hex form is accepted here too. No value
        // is checked against the format's largest value here; callers do that check with Fits.
        if (!format.HexDigits) return ParseNumber(digits);
        if (digits.startsWith("0x", Qt::CaseInsensitive)) digits = digits.mid(2);
        static const QRegularExpression hex("^[0-9A-Fa-f]{1,16}$");
        if (!hex.match(digits).hasMatch()) return std::nullopt;
        return digits.toULongLong(nullptr, 16);
    }
    if (format.Kind != TFieldFormat::TKind::Mac) return ParseNumber(text);
    if (text.startsWith("0x", Qt::CaseInsensitive)) return ParseNumber(text);
    QString digits = text;
    static const QRegularExpression separated("^[0-9A-Fa-f]{2}([:-][0-9A-Fa-f]{2}){5}$");
    // The separated form must have six pairs; colons and dashes are removed, leaving the 12 digits
    // that the plain pattern then requires.
    if (separated.match(digits).hasMatch()) digits.remove(':').remove('-');
    static const QRegularExpression plain("^[0-9A-Fa-f]{12}$");
    if (!plain.match(digits).hasMatch()) return std::nullopt;
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok, 16);
    if (!ok) return std::nullopt;
    return value;
}
