#include "core/ReplyNumber.h"

#include <QLocale>
#include <cmath>

namespace {

// The length of the number at the start of text (C syntax: sign, digits, one point,
// digits, an exponent only when digits follow it); 0 when there is none.
qsizetype numberLength(const QByteArray& text, char separator)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto digits = [&] {
        const qsizetype from = i;
        while (i < n && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - from;
    };
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    qsizetype mantissa = digits();
    if (i < n && text[i] == separator) {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return 0;
    const qsizetype end = i;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits() > 0)
            return i;
    }
    return end;
}

QByteArray trimmedBlanks(const QByteArray& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.mid(begin, end - begin);
}

std::optional<double> finite(const QByteArray& number)
{
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<double> readReplyNumber(const QByteArray& reply)
{
    const QByteArray text = trimmedBlanks(reply);
    const qsizetype length = numberLength(text, '.');
    if (length == 0)
        return std::nullopt;
    return finite(text.left(length));
}

std::optional<double> readLimitNumber(const QString& text)
{
    // A character outside Latin-1 becomes '?', which is no part of a number either.
    QByteArray bytes = trimmedBlanks(text.toLatin1());
    const qsizetype point = bytes.indexOf('.'), comma = bytes.indexOf(',');
    const char separator = comma >= 0 && point < 0 ? ',' : '.';
    if (numberLength(bytes, separator) != bytes.size() || bytes.isEmpty())
        return std::nullopt;
    bytes.replace(',', '.');
    return finite(bytes);
}

QString measuredText(double value)
{
    if (value == 0)
        return QStringLiteral("0"); // no "-0"
    // At most 15 significant digits, as every number the program shows; then written out
    // in full, without an exponent.
    const double rounded = QString::number(value, 'g', 15).toDouble();
    QString text = QString::number(rounded, 'f', QLocale::FloatingPointShortest);
    const QString separator = QLocale().decimalPoint();
    if (separator != QLatin1String("."))
        text.replace(QLatin1Char('.'), separator);
    return text;
}
