/*
 * Writes plot files as tab-separated X and Y pairs, one pair per channel and one line per point
 * index, and reads them back leniently. On reading, a damaged pair is skipped and counted, the
 * first one is remembered, and reading goes on. Numbers are written through to_chars, so the
 * output does not depend on the locale, and the decimal point is swapped in afterwards. parse
 * collects the points that read delivers into per-channel vectors.
 */
#include "store/PlotFile.h"

#include "core/PlotPoint.h"

#include <QBuffer>
#include <QIODevice>

#include <charconv>
#include <cmath>

namespace PlotFile {

QByteArray numberText(double value, char decimalPoint)
{
    char buffer[64];
    // The general format with precision 15 gives the shortest of fixed or scientific notation with
    // at most 15 significant digits, always using "." as the separator.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    QByteArray text(buffer, int(result.ptr - buffer));
    if (decimalPoint != '.')
        text.replace('.', decimalPoint);
    return text;
}

bool write(QIODevice& out, const std::vector<ChannelSource>& channels, QChar decimalPoint, QString* error)
{
    // Only a single-byte separator can replace "." in the output, so a decimal point outside ASCII
    // falls back to ".".
    const char point = decimalPoint.unicode() < 128 ? char(decimalPoint.unicode()) : '.';
    QByteArray text;
    text.reserve(1 << 20);
    qsizetype rows = 0;
    for (size_t c = 0; c < channels.size(); ++c) {
        if (c > 0)
            text += '\t';
        const QByteArray title = channels[c].title.toLatin1();
        text += title + "(X)\t" + title + "(Y)";
        rows = std::max(rows, channels[c].count);
    }
    text += "\r\n";
    const auto flush = [&]() {
        if (out.write(text) != text.size()) {
            if (error)
                *error = out.errorString();
            return false;
        }
        text.clear();
        return true;
    };
    for (qsizetype i = 0; i < rows; ++i) {
        for (size_t c = 0; c < channels.size(); ++c) {
            if (c > 0)
                text += '\t';
            const ChannelSource& channel = channels[c];
            // A channel that has run out of points adds a second tab after its separating one, so
            // it still takes an empty X field and an empty Y field. For example, with the middle
            // of three channels short, the line is "x1\ty1\t\t\tx3\ty3".
            if (i >= channel.count) {
                text += '\t';
                continue;
            }
            text += numberText(channel.x(i), point);
            text += '\t';
            const double y = channel.y(i);
            if (PlotPoint::isNull(y))
                text += "Null";
            else if (PlotPoint::isEmpty(y))
                text += "Empty";
            else
                text += numberText(y, point);
        }
        text += "\r\n";
        // Rows are flushed a little before 1 MiB is reached. Lines are still terminated by CR LF
        // in every chunk.
        if (text.size() > (1 << 20) - 512 && !flush())
            return false;
    }
    return flush();
}

QByteArray toBytes(const std::vector<ChannelSource>& channels, QChar decimalPoint)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    write(buffer, channels, decimalPoint, nullptr);
    return bytes;
}

namespace {

QByteArray trimmed(QByteArray field)
{
    return field.trimmed();
}

// A field's number: either decimal separator, an optional sign, no grouping.
bool readNumber(const QByteArray& field, double* value)
{
    QByteArray text = field;
    // Commas become "." so that "1,5" reads as 1.5. This is why grouping such as "1,000" reads as
    // 1.
    text.replace(',', '.');
    const char* begin = text.constData();
    const char* end = begin + text.size();
    // from_chars does not accept a leading "+", so it is stepped over here. "+-" is then refused,
    // because from_chars would otherwise read the minus sign.
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && *begin == '-')
            return false;
    }
    const auto result = std::from_chars(begin, end, *value, std::chars_format::general);
    // The whole field must be consumed, so "1.5x" fails. "inf" and "nan" parse but are refused as
    // not finite.
    return result.ec == std::errc() && result.ptr == end && std::isfinite(*value);
}

QString shown(const QByteArray& field)
{
    QString text = QString::fromLatin1(field.left(40));
    if (field.size() > 40)
        text += QStringLiteral("...");
    return text;
}

} // namespace

ReadResult read(QIODevice& in, int channels, const PointSink& sink)
{
    ReadResult result;
    // Only the first damaged pair or line sets the line number and the cause; every later one only
    // raises the count.
    const auto damaged = [&](qsizetype line, const QString& what) {
        if (result.skipped++ == 0) {
            result.line = line;
            result.error = what;
        }
    };
    char separator = '\t';
    QByteArray line;
    for (qsizetype number = 1;; ++number) {
        // An empty result means the end of input, because a blank line still comes back with its
        // newline. A chunk with no newline before the end of input means the line went past the
        // limit.
        line = in.readLine(MaxLineLength + 2);
        if (line.isEmpty())
            break;
        if (!line.endsWith('\n') && !in.atEnd()) {
            // Too long for a point line: left out up to its end.
            damaged(number, QStringLiteral("the line is longer than %1 characters").arg(MaxLineLength));
            while (!in.atEnd() && !line.endsWith('\n'))
                line = in.readLine(MaxLineLength + 2);
            continue;
        }
        // Strips LF, CR LF, or a lone CR.
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (number == 1) {
            // The title line decides the separator.
            separator = line.contains('\t') ? '\t' : ',';
            continue;
        }
        const QList<QByteArray> fields = line.split(separator);
        // A line with fewer fields gives empty fields for the missing channels, and a pair where
        // both fields are empty is not a point. Fields beyond the requested channels are never
        // looked at.
        for (int c = 0; c < channels; ++c) {
            const qsizetype at = 2 * qsizetype(c);
            const QByteArray xField = at < fields.size() ? trimmed(fields[at]) : QByteArray();
            const QByteArray yField = at + 1 < fields.size() ? trimmed(fields[at + 1]) : QByteArray();
            if (xField.isEmpty() && yField.isEmpty())
                continue;
            if (xField.isEmpty() || yField.isEmpty()) {
                damaged(number, QStringLiteral("channel %1 has %2 but no %3")
                                    .arg(c + 1)
                                    .arg(xField.isEmpty() ? QStringLiteral("a Y") : QStringLiteral("an X"))
                                    .arg(xField.isEmpty() ? QStringLiteral("X") : QStringLiteral("Y")));
                continue;
            }
            double x = 0, y = 0;
            if (!readNumber(xField, &x)) {
                damaged(number, QStringLiteral("'%1' is not a valid number").arg(shown(xField)));
                continue;
            }
            // The words Null and Empty are accepted only as a Y, in any letter case. An X must
            // always be a number.
            if (yField.compare("Null", Qt::CaseInsensitive) == 0)
                y = PlotPoint::nullValue();
            else if (yField.compare("Empty", Qt::CaseInsensitive) == 0)
                y = PlotPoint::emptyValue();
            else if (!readNumber(yField, &y)) {
                damaged(number, QStringLiteral("'%1' is not a valid number").arg(shown(yField)));
                continue;
            }
            sink(c, x, y);
        }
    }
    if (result.skipped > 0) {
        result.ok = false;
        result.error = QStringLiteral("%1 damaged pair(s) skipped, the first on line %2 (%3)")
                           .arg(result.skipped)
                           .arg(result.line)
                           .arg(result.error);
    }
    return result;
}

Parsed parse(const QByteArray& bytes, int channels)
{
    Parsed parsed;
    // A negative channel count gives no channel vectors, and read then hands over no points.
    parsed.channels.resize(size_t(std::max(0, channels)));
    // QBuffer works over a modifiable array, so it is given a copy of the const input.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    parsed.result = read(buffer, channels, [&](int c, double x, double y) { parsed.channels[size_t(c)].emplace_back(x, y); });
    return parsed;
}

} // namespace PlotFile
