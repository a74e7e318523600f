/*
 * Runs the list program's table: each row queues a voltage line and then a current line, and the
 * options read afresh at each call decide the time unit and whether another pass follows the last
 * row.
 */
#include "sequencers/ListProgram.h"

#include "core/CommandText.h"
#include "core/ReadNumber.h"

ListProgram::ListProgram(TMainState& state, LineSink sink, const StepTable& table, Source options, QObject* parent)
    : TableSequencer(state, std::move(sink), table, parent)
    , m_options(std::move(options))
{
}

int ListProgram::timeUnit() const { return m_options().timeUnit; }

void ListProgram::queueRow(int row)
{
    queue(VoltCommand(ReadNumber(m_table.cellText(1, row))));
    queue(CurrCommand(ReadNumber(m_table.cellText(2, row))));
}

bool ListProgram::nextPass()
{
    const ProgramOptions o = m_options();
    if (o.runTimes == RunTimes::Once)
        return false;
    // With Custom, passes repeat while RunNumber, the pass just ended, is below passCount:
    // passCount 2 gives passes 1 and 2.
    return o.runTimes == RunTimes::Repeat || m_state.RunNumber < o.passCount;
}

QString ListProgram::cannotStart(int row, const QString& why) const
{
    return tr("The program cannot start: step %1. %2").arg(row).arg(why);
}

QString ListProgram::stoppedAt(int row, const QString& why) const
{
    return tr("The program stopped at step %1. %2").arg(row).arg(why);
}
