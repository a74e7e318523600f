/*
 * Converts a SettingsImage to and from its little-endian byte layout: the optional 64-byte header,
 * ten 100-byte caption fields, four scan doubles, then two counted step tables. readSettings walks
 * the bytes with a Reader, replacing each field as soon as it is fully present and stopping at the
 * first short one, so a truncated file updates only a leading part of the image. writeSettings
 * emits the same order with fixed-width, zero-filled text fields. readTable serves both tables.
 */
#include "settings/SettingsFile.h"

#include "core/AnsiCodePage.h"

#include <QtEndian>
#include <cstring>

namespace {

constexpr int ProgramStepSize = 32;
constexpr int GoNgStepSize = 40;
// The decoders copy fields at fixed offsets, so the structs must match the record sizes: 10+10+4+8
// = 32 and 10+10+10+2+8 = 40.
static_assert(sizeof(ProgramStep) == ProgramStepSize && sizeof(GoNgStep) == GoNgStepSize);

// Walks the bytes front to back; every take* fails, leaving its target alone,
// when the bytes end before the field does.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : m_bytes(bytes) {}

    qsizetype remaining() const { return m_bytes.size() - m_pos; }

    bool takeInt(qint32& value)
    {
        if (remaining() < 4)
            return false;
        // qFromLittleEndian reads through a byte pointer, so the field needs no alignment and
        // gives the same value on any host byte order.
        value = qFromLittleEndian<qint32>(m_bytes.constData() + m_pos);
        m_pos += 4;
        return true;
    }
    bool takeDouble(double& value)
    {
        if (remaining() < 8)
            return false;
        value = qFromLittleEndian<double>(m_bytes.constData() + m_pos);
        m_pos += 8;
        return true;
    }
    bool takeBytes(char* target, qsizetype size)
    {
        if (remaining() < size)
            return false;
        std::memcpy(target, m_bytes.constData() + m_pos, size);
        m_pos += size;
        return true;
    }
    bool skip(qsizetype size)
    {
        if (remaining() < size)
            return false;
        m_pos += size;
        return true;
    }
    const char* current() const { return m_bytes.constData() + m_pos; }

private:
    const QByteArray& m_bytes;
    qsizetype m_pos = 0;
};

ProgramStep programStepFrom(const char* bytes)
{
    ProgramStep step;
    std::memcpy(step.VoltageText, bytes, 10);
    std::memcpy(step.CurrentText, bytes + 10, 10);
    std::memcpy(step.Padding, bytes + 20, 4);
    step.Time = qFromLittleEndian<double>(bytes + 24);
    return step;
}

GoNgStep goNgStepFrom(const char* bytes)
{
    GoNgStep step;
    std::memcpy(step.SettingText, bytes, 10);
    std::memcpy(step.MaxText, bytes + 10, 10);
    std::memcpy(step.MinText, bytes + 20, 10);
    std::memcpy(step.Padding, bytes + 30, 2);
    step.Time = qFromLittleEndian<double>(bytes + 32);
    return step;
}

struct TableOutcome {
    bool replaced = false; // the table now holds records from the file
    bool stop = false;     // the file ended: nothing after the table is reached
};

// Reads one step table: its count, then that many records. The count is checked
// against the bytes left before anything is allocated; 0 or less keeps the table.
template <typename Step>
TableOutcome readTable(Reader& in, std::vector<Step>& steps, int recordSize, Step (*decode)(const char*),
                       const QString& tableName, QString& problem)
{
    TableOutcome outcome;
    qint32 count = 0;
    if (!in.takeInt(count)) {
        problem = QStringLiteral("The file ends before the number of %1 steps; the settings from there on "
                                 "were left unchanged.").arg(tableName);
        outcome.stop = true;
        return outcome;
    }
    if (count < 0) {
        problem = QStringLiteral("The file gives a negative number of %1 steps (%2); that table was left "
                                 "unchanged.").arg(tableName).arg(count);
        return outcome;
    }
    if (count == 0)
        return outcome;

    // Only whole records are taken: with count 5, 100 bytes left and 32-byte records, 100 / 32 = 3
    // are loaded and the shortfall is reported. The cap also keeps reserve from allocating for a
    // huge count.
    const qsizetype loaded = qMin<qsizetype>(count, in.remaining() / recordSize);
    if (loaded > 0) {
        std::vector<Step> read;
        read.reserve(std::size_t(loaded));
        for (qsizetype i = 0; i < loaded; ++i) {
            // loaded was capped by remaining(), so each record is fully present and this skip
            // cannot fail.
            read.push_back(decode(in.current()));
            in.skip(recordSize);
        }
        // The old table is replaced only after every loaded record is decoded, so it never holds a
        // mix of old and new steps.
        steps = std::move(read);
        outcome.replaced = true;
    }
    if (loaded < count) {
        problem = loaded > 0
            ? QStringLiteral("The file announces %1 %2 steps but holds only %3 complete ones; those were "
                             "loaded and the settings after them were left unchanged.")
                  .arg(count).arg(tableName).arg(loaded)
            : QStringLiteral("The file announces %1 %2 steps but holds none; that table and the settings "
                             "after it were left unchanged.").arg(count).arg(tableName);
        // A shortfall means the file ended inside this table, so nothing after it can be read.
        outcome.stop = true;
    }
    return outcome;
}

void putInt(QByteArray& out, qint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void putDouble(QByteArray& out, double value)
{
    char bytes[8];
    qToLittleEndian(value, bytes);
    out.append(bytes, 8);
}

// A text field: the bytes up to the first NUL (or the whole field), zero-filled after.
void putText(QByteArray& out, const char* field, qsizetype size)
{
    // qstrnlen stops at size, so a field without a NUL is written whole; "COM1" in an 11-byte
    // field gives 4 bytes and 7 zeros.
    const qsizetype length = qstrnlen(field, size);
    out.append(field, length);
    out.append(size - length, '\0');
}

// The ANSI bytes of a caption, cut at a character boundary so that at most
// maxBytes remain: a half of a double-byte character would garble the reading.
QByteArray captionBytes(const QString& caption, qsizetype maxBytes)
{
    QByteArray bytes = toAnsi(caption);
    if (bytes.size() <= maxBytes)
        return bytes;
    QString text = caption;
    while (!text.isEmpty()) {
        // Drops one character per pass, two code units when the last one is a surrogate pair, so a
        // pair is never split before conversion.
        text.chop(text.size() >= 2 && text.back().isLowSurrogate() ? 2 : 1);
        bytes = toAnsi(text);
        if (bytes.size() <= maxBytes)
            return bytes;
    }
    return {};
}

} // namespace

bool isParameterPath(const QString& path)
{
    return path.toUpper().contains(QLatin1String(".PAR"));
}

QString parameterFileName(const QString& chosen)
{
    // A name that already ends so, in any letter case, keeps it as it stands.
    if (chosen.endsWith(QLatin1String(".PAR"), Qt::CaseInsensitive))
        return chosen;
    return chosen + QLatin1String(".PAR");
}

SettingsReadResult readSettings(const QByteArray& bytes, bool parameterKind, SettingsImage& image)
{
    SettingsReadResult result;
    Reader in(bytes);
    // Every early return goes through cut, keeping the flags set so far and the fields already
    // replaced.
    const auto cut = [&](const QString& where) {
        result.problem = QStringLiteral("The file ends inside %1; the settings after that point were left "
                                        "unchanged.").arg(where);
        return result;
    };

    // An empty file is reported apart from a truncated one and leaves image untouched.
    if (bytes.isEmpty()) {
        result.problem = QStringLiteral("The file is empty; nothing was loaded from it.");
        return result;
    }

    // Only settings files carry the header: a 4-byte baud index, the 11-byte port name, 1 padding
    // byte and six 8-byte knob steps, 64 bytes in all.
    if (!parameterKind) {
        if (!in.takeInt(image.BaudIndex) || !in.takeBytes(image.PortName, sizeof image.PortName)
            || !in.skip(1)) // padding
            return cut(QStringLiteral("the settings header"));
        for (double* step : {&image.VoltArrowStep, &image.VoltPageStep, &image.VoltWheelStep,
                             &image.CurrArrowStep, &image.CurrPageStep, &image.CurrWheelStep}) {
            if (!in.takeDouble(*step))
                return cut(QStringLiteral("the settings header"));
        }
        result.headerRead = true;
    }

    // Each caption is the field's bytes up to the first NUL or the field's end, decoded from the
    // ANSI code page.
    for (QString& caption : image.FastKeyCaptions) {
        char field[FastKeyCaptionSize];
        if (!in.takeBytes(field, FastKeyCaptionSize))
            return cut(QStringLiteral("the fast-key captions"));
        caption = fromAnsi(QByteArray(field, qstrnlen(field, FastKeyCaptionSize)));
    }

    // Read in Start, Stop, Step, Delay order; a cut here leaves the values read before it
    // replaced.
    for (double* value : {&image.ScanStart, &image.ScanStop, &image.ScanStep, &image.ScanDelay}) {
        if (!in.takeDouble(*value))
            return cut(QStringLiteral("the voltage-scan values"));
    }

    const TableOutcome program = readTable(in, image.ProgramSteps, ProgramStepSize, &programStepFrom,
                                           QStringLiteral("list-program"), result.problem);
    result.programStepsRead = program.replaced;
    // A short program table means the file ended, so the GO/NG table is not tried.
    if (program.stop)
        return result;

    // A separate string keeps the list-program message when both tables report one; only the first
    // problem is returned.
    QString goNgProblem;
    const TableOutcome goNg = readTable(in, image.GoNgSteps, GoNgStepSize, &goNgStepFrom,
                                        QStringLiteral("GO/NG"), goNgProblem);
    result.goNgStepsRead = goNg.replaced;
    if (result.problem.isEmpty())
        result.problem = goNgProblem;
    return result;
}

QByteArray writeSettings(const SettingsImage& image, bool parameterKind)
{
    QByteArray out;
    // An estimate: the header, the captions, the 40 bytes of four scan doubles and two counts,
    // then the records. For a parameter file it overshoots by the header.
    out.reserve(SettingsHeaderSize + 10 * FastKeyCaptionSize + 40
                + qsizetype(image.ProgramSteps.size()) * ProgramStepSize
                + qsizetype(image.GoNgSteps.size()) * GoNgStepSize);

    if (!parameterKind) {
        putInt(out, image.BaudIndex);
        putText(out, image.PortName, sizeof image.PortName);
        // This zero byte completes the 64-byte header that readSettings skips as padding.
        out.append('\0'); // padding
        for (double step : {image.VoltArrowStep, image.VoltPageStep, image.VoltWheelStep,
                            image.CurrArrowStep, image.CurrPageStep, image.CurrWheelStep})
            putDouble(out, step);
    }

    for (const QString& caption : image.FastKeyCaptions) {
        // 99 bytes leave at least one zero at the end of each 100-byte field.
        const QByteArray text = captionBytes(caption, FastKeyCaptionSize - 1);
        out.append(text);
        out.append(FastKeyCaptionSize - text.size(), '\0');
    }

    for (double value : {image.ScanStart, image.ScanStop, image.ScanStep, image.ScanDelay})
        putDouble(out, value);

    putInt(out, qint32(image.ProgramSteps.size()));
    for (const ProgramStep& step : image.ProgramSteps) {
        // The text fields go out as held, all 10 bytes each; the padding bytes are written as zero
        // whatever Padding holds.
        out.append(step.VoltageText, 10);
        out.append(step.CurrentText, 10);
        out.append(4, '\0');
        putDouble(out, step.Time);
    }

    putInt(out, qint32(image.GoNgSteps.size()));
    for (const GoNgStep& step : image.GoNgSteps) {
        out.append(step.SettingText, 10);
        out.append(step.MaxText, 10);
        out.append(step.MinText, 10);
        out.append(2, '\0');
        putDouble(out, step.Time);
    }
    return out;
}
