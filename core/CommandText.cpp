/*
 * Builds the text exchanged with the instrument: a check for error words in replies, and number
 * formatting shared by on-screen text and command lines. generalFormat does the formatting for
 * both FloatToText, which takes the current locale's decimal separator, and FloatText, which
 * always uses a point. Each set command embeds FloatText and ends with a Syst:Err? query on the
 * same line.
 */
#include "core/CommandText.h"

#include <QLocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

bool carriesErrorWord(const QByteArray& reply)
{
    const QByteArray upper = reply.toUpper();
    // Upper-casing first makes the test ignore letter case: "Invalid parameter" matches through
    // INVALID and PARA, while INVALID alone does not.
    return upper.contains("TOO") || (upper.contains("INVALID") && upper.contains("PARA")) || upper.contains("COMMAND");
}

namespace {

QString generalFormat(double value, const QString& sep)
{
    if (value == 0 || !std::isfinite(value))
        return QStringLiteral("0");

    // %.14e rounds to 15 significant digits, carries included: "d.dddddddddddddde+XX".
    char buf[40];
    // For example, 1234.5 prints as 1.23450000000000e+03. That gives the digits 123450000000000,
    // trimmed to 12345, and exponent 4, so the result is 1234 and 5 on either side of the
    // separator.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    QByteArray digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits.append(*p);
    const int exponent = std::atoi(p + 1) + 1; // value = 0.d1d2... x 10^exponent
    while (digits.size() > 1 && digits.endsWith('0'))
        digits.chop(1);

    QString text = value < 0 ? QStringLiteral("-") : QString();
    const QString d = QString::fromLatin1(digits);
    // Fixed notation covers magnitudes from 0.0001 to below 1e15. For example, 0.00015 has
    // exponent -3 and stays 0.00015, while 0.000015 has exponent -4 and becomes 1.5E-5.
    if (exponent >= -3 && exponent <= 15) {
        if (exponent <= 0) {
            text += QLatin1Char('0') + sep + QString(-exponent, QLatin1Char('0')) + d;
        } else {
            // leftJustified pads with zeros when the digits run out before the separator: 100 has
            // the digit 1 and exponent 3, which gives 100.
            text += d.left(exponent).leftJustified(exponent, QLatin1Char('0'));
            if (d.size() > exponent)
                text += sep + d.mid(exponent);
        }
    } else {
        text += d.left(1);
        if (d.size() > 1)
            text += sep + d.mid(1);
        text += QLatin1Char('E') + QString::number(exponent - 1);
    }
    return text;
}

} // namespace

QString FloatToText(double value)
{
    return generalFormat(value, QLocale().decimalPoint());
}

QByteArray FloatText(double value)
{
    // The digits are Latin in every locale; only the separator would differ, and a
    // locale's "٫" or "," must not reach the instrument.
    return generalFormat(value, QStringLiteral(".")).toLatin1();
}

QByteArray VoltCommand(double value)
{
    return "VOLT " + FloatText(value) + ";:Syst:Err?\n";
}

QByteArray CurrCommand(double value)
{
    return "Curr " + FloatText(value) + ";:Syst:Err?\n";
}

QByteArray OutputCommand(bool on)
{
    return on ? QByteArrayLiteral("OUTP 1;:Syst:Err?\n") : QByteArrayLiteral("OUTP 0;:Syst:Err?\n");
}

QByteArray SenseCommand(bool on)
{
    return on ? QByteArrayLiteral("SYST:SENS 1;:Syst:Err?\n") : QByteArrayLiteral("SYST:SENS 0;:Syst:Err?\n");
}
