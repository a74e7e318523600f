/*
 * Runs the GO/NG table and works out which row each current reading belongs to. Each row queues
 * one voltage line, remembered in queue order; as the link reports lines written, the oldest
 * remembered setting that goes out marks its row as the one whose setting is out, and a current
 * query written then is tied to that row. gradeCurrentRow grades a reading only when that row is
 * the row being run, keeping the grade in m_results, and missingReadings later explains every row
 * left without one, using when the instrument last answered.
 */
#include "sequencers/GoNgTest.h"

#include "core/CommandText.h"
#include "core/ReadNumber.h"
#include "core/ReplyNumber.h"

GoNgTest::GoNgTest(TMainState& state, LineSink sink, const StepTable& table, TimeUnit unit, QObject* parent)
    : TableSequencer(state, std::move(sink), table, parent)
    , m_unit(std::move(unit))
{
}

// Both limits are inclusive: 0.5 against max "1" and min "0.5" passes. An unreadable limit gives
// nothing, so the reading is NoPass.
GoNgGrade GoNgTest::grade(double current, const QString& maxText, const QString& minText)
{
    const std::optional<double> upper = readLimitNumber(maxText);
    const std::optional<double> lower = readLimitNumber(minText);
    const bool pass = upper && lower && *upper >= current && *lower <= current;
    return {measuredText(current), pass ? QStringLiteral("Pass") : QStringLiteral("NoPass")};
}

std::optional<GoNgGrade> GoNgTest::gradeCurrentRow(double current)
{
    // StepIndex counts from 0 and rows from 1. m_results was sized at the start, so a row added to
    // the table during the run has no slot and is not graded.
    const int row = m_state.StepIndex + 1;
    if (!isRunning() || row < 1 || row > m_table.stepCount() || row >= m_results.size())
        return std::nullopt;
    // A reading asked for before this row's setting went out measures the row before.
    if (m_queryRow != row)
        return std::nullopt;
    const GoNgGrade g = grade(current, m_table.cellText(3, row), m_table.cellText(4, row));
    m_results[row] = g;
    return g;
}

void GoNgTest::lineWritten(const QByteArray& line)
{
    if (!isRunning())
        return;
    const QByteArray upper = line.toUpper();
    // The link writes a different line only after the one before was answered; the same
    // line again is a re-send after a time-out or a rejection.
    if (upper != m_lastWritten) {
        // A new line means the one before was answered, so the row now being run is where the
        // instrument last answered, and the silence clock restarts.
        m_answeredRow = m_state.StepIndex + 1;
        m_sinceAnswer.start();
    }
    m_lastWritten = upper;
    // Only the oldest queued setting is compared, because the link writes settings in the order
    // they were queued.
    if (!m_settingsQueued.isEmpty() && upper == m_settingsQueued.first().line) {
        m_settingOutRow = m_settingsQueued.first().row;
        m_settingsQueued.removeFirst();
    } else if (upper == Query::MeasCurr.toUpper()) {
        // A query written before any setting went out leaves m_queryRow at 0, which matches no
        // row.
        m_queryRow = m_settingOutRow;
    }
}

void GoNgTest::instrumentLost()
{
    if (!isRunning())
        return;
    // m_lost makes missingReadings treat the instrument as silent however little time has passed.
    m_lost = true;
    finish(true);
}

QString GoNgTest::rowCheck(int row) const
{
    for (int column : {3, 4}) {
        const QString text = m_table.cellText(column, row);
        if (!readLimitNumber(text))
            return tr("The limit \"%1\" in column %2 of row %3 is not a number.").arg(text).arg(column).arg(row);
    }
    return {};
}

void GoNgTest::queueRow(int row)
{
    const QByteArray line = VoltCommand(ReadNumber(m_table.cellText(1, row)));
    // Kept upper case because lineWritten compares upper-cased text.
    m_settingsQueued.append({row, line.toUpper()});
    m_rowsReached = row;
    queue(line);
}

QStringList GoNgTest::missingReadings() const
{
    const int rows = int(m_results.size()) - 1;
    QList<int> silent, shortSteps;
    // Silence began in the row the instrument last answered in, when rows after it got no reading.
    const bool fellSilent = m_lost || !m_sinceAnswer.isValid() || m_sinceAnswer.elapsed() > SilenceMs;
    // When the instrument did not fall silent, silentFrom lies past the last row, so only rows
    // beyond m_rowsReached count as silent.
    const int silentFrom = fellSilent ? m_answeredRow : rows + 1;
    for (int r = 1; r <= rows; ++r) {
        if (m_results[r])
            continue;
        // With 4 rows, the last answer in row 2, silence, and rows 2 to 4 ungraded, all three are
        // silent; a row 1 left ungraded would be a short step.
        if (r >= silentFrom || r > m_rowsReached)
            silent << r;
        else
            shortSteps << r;
    }
    auto rowList = [](const QList<int>& list) {
        QStringList numbers;
        for (int r : list)
            numbers << QString::number(r);
        return numbers.join(QStringLiteral(", "));
    };
    QStringList sentences;
    for (int r : shortSteps) {
        static const char* const units[] = {"s", "min", "h"};
        const int unit = m_unit();
        sentences << tr("row %1: row %1's %2 %3 is shorter than one polling cycle")
                         .arg(r).arg(m_table.cellText(5, r), QLatin1String(units[unit == 0 ? 0 : unit == 1 ? 1 : 2]));
    }
    if (!silent.isEmpty()) {
        // When no silence started, silentFrom is rows + 1 and the sentence names the last row.
        const int during = qMax(1, qMin(silentFrom, rows));
        sentences << tr("%1 %2: the instrument stopped answering during row %3")
                         .arg(silent.size() == 1 ? tr("row") : tr("rows"), rowList(silent)).arg(during);
    }
    return sentences;
}

QString GoNgTest::cannotStart(int row, const QString& why) const
{
    return tr("The GO/NG test cannot start: step %1. %2").arg(row).arg(why);
}

QString GoNgTest::stoppedAt(int row, const QString& why) const
{
    return tr("The GO/NG test stopped at step %1. %2").arg(row).arg(why);
}

void GoNgTest::starting()
{
    m_state.GoNgActive = true;
    m_settingsQueued.clear();
    m_settingOutRow = m_queryRow = m_answeredRow = m_rowsReached = 0;
    m_lastWritten.clear();
    m_sinceAnswer.invalidate();
    m_lost = false;
    // One slot per row plus an unused slot 0, so rows index it directly.
    m_results = QVector<std::optional<GoNgGrade>>(m_table.stepCount() + 1);
    emit resultsCleared();
}

void GoNgTest::ended() { m_state.GoNgActive = false; }
