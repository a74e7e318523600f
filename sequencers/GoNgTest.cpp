#include "sequencers/GoNgTest.h"

#include "core/CommandText.h"
#include "core/ReadNumber.h"

GoNgTest::GoNgTest(TMainState& state, LineSink sink, const StepTable& table, TimeUnit unit, QObject* parent)
    : TableSequencer(state, std::move(sink), table, parent)
    , m_unit(std::move(unit))
{
}

GoNgGrade GoNgTest::grade(double current, const QString& maxText, const QString& minText)
{
    // A limit too long to read (it cannot be typed, only loaded) judges as 0.
    const double upper = tryReadNumber(maxText).value_or(0);
    const double lower = tryReadNumber(minText).value_or(0);
    const bool pass = upper >= current && lower <= current;
    return {FloatToText(current), pass ? QStringLiteral("Pass") : QStringLiteral("NoPass")};
}

std::optional<GoNgGrade> GoNgTest::gradeCurrentRow(double current) const
{
    const int row = m_state.StepIndex + 1;
    if (row < 1 || row > m_table.stepCount())
        return std::nullopt;
    return grade(current, m_table.cellText(3, row), m_table.cellText(4, row));
}

void GoNgTest::queueRow(int row) { queue(VoltCommand(ReadNumber(m_table.cellText(1, row)))); }

QString GoNgTest::cannotStart(int row, const QString& why) const
{
    return tr("The GO/NG test cannot start: step %1. %2").arg(row).arg(why);
}

QString GoNgTest::stoppedAt(int row, const QString& why) const
{
    return tr("The GO/NG test stopped at step %1. %2").arg(row).arg(why);
}

void GoNgTest::starting() { m_state.GoNgActive = true; }

void GoNgTest::ended() { m_state.GoNgActive = false; }
