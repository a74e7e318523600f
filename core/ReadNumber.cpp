/*
 * Reads numbers leniently from text, and length-prefixed strings from a device. The byte overload
 * does the parsing. The QString overload maps the locale's own digits onto it, and tryReadNumber
 * turns its ConversionError into an empty optional.
 */
#include "core/ReadNumber.h"

#include <QtEndian>
#include <limits>

double ReadNumber(const QByteArray& text)
{
    qsizetype begin = 0, end = text.size();
    // Bytes up to 32 (space and control characters) are trimmed from both ends.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;

    QByteArray whole, fraction;
    bool inWhole = true;
    // Digits before the first non-digit form the whole part, and every digit after it joins the
    // fraction, so any separator works: 12,5 and 12.5 both give 12.5.
    for (qsizetype i = begin; i < end; ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        if (!digit)
            inWhole = false;
        else if (inWhole)
            whole.append(c);
        else
            fraction.append(c);
    }

    double result = 0;
    if (!whole.isEmpty()) {
        qsizetype first = 0;
        // Leading zeros are dropped but one digit is kept, so 0000 still parses as 0.
        while (first < whole.size() - 1 && whole[first] == '0')
            ++first;
        const QByteArray significant = whole.mid(first);
        // More than 10 significant digits, or a value above 2147483647, throws: 2147483648 has 10
        // digits but fails the range test.
        bool ok = significant.size() <= 10;
        const qint64 w = ok ? significant.toLongLong(&ok) : 0;
        if (!ok || w > std::numeric_limits<qint32>::max())
            throw ConversionError("'" + whole.toStdString() + "' is not a valid integer value");
        result = double(w);
    }
    if (!fraction.isEmpty()) {
        // Only six fraction digits count, cut rather than rounded: 0.1234567 reads as 0.123456.
        const QByteArray kept = fraction.left(6);
        double scale = 1;
        for (qsizetype i = 0; i < kept.size(); ++i)
            scale *= 10;
        result += double(kept.toLongLong()) / scale;
    }
    return result;
}

double ReadNumber(const QString& text)
{
    // A locale's own digits (Arabic-Indic, Persian, ...) count as the digits they are, so
    // that a box showing a number in the user's locale reads back as shown; anything else
    // only has to stay a non-digit (or a blank).
    QByteArray bytes(text.size(), '\x7f');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 128)
            bytes[i] = char(c.unicode());
        else if (c.category() == QChar::Number_DecimalDigit && c.digitValue() >= 0 && c.digitValue() <= 9)
            bytes[i] = char('0' + c.digitValue());
    }
    return ReadNumber(bytes);
}

std::optional<double> tryReadNumber(const QString& text)
{
    try {
        return ReadNumber(text);
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

std::optional<QByteArray> ReadCountedString(QIODevice& stream)
{
    const QByteArray lengthBytes = stream.read(2);
    if (lengthBytes.size() != 2)
        return std::nullopt;
    // The layout is two little-endian length bytes, then that many text bytes, then one more byte
    // that must be present but whose value is not checked. A short read at any point gives
    // nullopt.
    const quint16 length = qFromLittleEndian<quint16>(lengthBytes.constData());
    QByteArray text = stream.read(length);
    if (text.size() != length)
        return std::nullopt;
    if (stream.read(1).size() != 1)
        return std::nullopt;
    return text;
}
