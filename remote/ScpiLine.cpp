/*
 * Classifies one client line without changing it. Flags for a query, a control byte and a lone
 * SYST:ERR? cover the whole line. Only the first command before any semicolon is judged as a
 * setting: when it has no "?", a leading colon and a SOUR prefix are dropped, and a single VOLT,
 * CURR or OUTP header is recognised with its parameter. Anything else leaves the setting None.
 */
#include "remote/ScpiLine.h"

#include <QRegularExpression>
#include <algorithm>
#include <limits>

namespace {

bool isControlByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Tab passes as whitespace; other C0 bytes and DEL count.
    return (u < 0x20 && c != '\t') || u == 0x7F;
}

// The mnemonic in its short or long form, in any case ("VOLT", "voltage").
bool isMnemonic(const QByteArray& word, const char* shortForm, const char* longForm)
{
    const QByteArray upper = word.toUpper();
    return upper == shortForm || upper == longForm;
}

// "5", "5.0", "5e0", "5 V": the number of a VOLT or CURR; NaN for MAX, DEF and the like,
// which the panel cannot judge against the limits.
double plainNumber(QByteArray parameter, char unit)
{
    parameter = parameter.trimmed();
    // Only a trailing letter equal to unit, in either case, is dropped: "5 v" becomes "5", while
    // "5mV" becomes "5m", which is no number and gives NaN.
    if (parameter.toUpper().endsWith(unit))
        parameter = parameter.chopped(1).trimmed();
    bool ok = false;
    const double value = parameter.toDouble(&ok);
    return ok ? value : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

ScpiLine readScpiLine(const QByteArray& line)
{
    ScpiLine read;
    // Any "?", even inside a parameter, makes the line a query.
    read.query = line.contains('?');
    read.controlByte = std::any_of(line.begin(), line.end(), isControlByte);

    static const QRegularExpression errorQuery(QStringLiteral("^\\s*:?SYST(EM)?:ERR(OR)?(:NEXT)?\\?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    read.errorQuery = errorQuery.match(QString::fromLatin1(line)).hasMatch();

    // "VOLT 5;OUTP ON" is judged as a voltage setting only.
    QByteArray first = line.left(line.indexOf(';') < 0 ? line.size() : line.indexOf(';')).trimmed();
    read.setsSomething = !first.isEmpty() && !first.contains('?');
    if (!read.setsSomething)
        return read;
    if (first.startsWith(':'))
        first.remove(0, 1);
    qsizetype gap = 0;
    // The header runs to the first space or tab; what follows is the parameter.
    while (gap < first.size() && first.at(gap) != ' ' && first.at(gap) != '\t')
        ++gap;
    QList<QByteArray> words = first.left(gap).split(':');
    const QByteArray parameter = first.mid(gap).trimmed();
    // "SOUR:VOLT 5" gives the words SOUR and VOLT, then VOLT alone.
    if (words.size() > 1 && isMnemonic(words.first(), "SOUR", "SOURCE"))
        words.removeFirst();
    // Deeper headers such as "VOLT:PROT 5" leave the setting None, though setsSomething stays
    // true.
    if (words.size() != 1)
        return read;
    if (isMnemonic(words.first(), "VOLT", "VOLTAGE")) {
        read.setting = ScpiLine::Setting::Voltage;
        read.value = plainNumber(parameter, 'V');
    } else if (isMnemonic(words.first(), "CURR", "CURRENT")) {
        read.setting = ScpiLine::Setting::Current;
        read.value = plainNumber(parameter, 'A');
    } else if (isMnemonic(words.first(), "OUTP", "OUTPUT")) {
        const QByteArray state = parameter.toUpper();
        // Any other output parameter leaves the setting None.
        if (state == "1" || state == "ON" || state == "0" || state == "OFF") {
            read.setting = ScpiLine::Setting::Output;
            read.outputOn = state == "1" || state == "ON";
        }
    }
    return read;
}
