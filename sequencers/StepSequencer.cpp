/*
 * StepSequencer owns the step timer and the running flag and turns each timeout into a tick while
 * running; begin sets SequenceActive in the state record and finish clears it, which is how
 * mayStart sees another sequencer's run. TableSequencer checks every row before queueing row 1,
 * then on each tick moves StepIndex on, starts a new pass or finishes, checks the row again,
 * restarts the timer and queues the row's lines.
 */
#include "sequencers/StepSequencer.h"

#include "core/ReadNumber.h"

#include <QCoreApplication>

StepTime runnableStepTime(const QString& text, int unitIndex)
{
    StepTime t = StepInterval(text, unitIndex);
    // A time that rounds to 0 ms is turned into a problem here, so every caller refuses it.
    if (t.milliseconds && *t.milliseconds == 0) {
        t.milliseconds.reset();
        t.problem = QCoreApplication::translate("StepInterval", "The time '%1' is shorter than a millisecond: the step would never end.").arg(text);
    }
    return t;
}

StepSequencer::StepSequencer(TMainState& state, LineSink sink, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_sink(std::move(sink))
{
    connect(&m_timer, &StepTimer::timeout, this, [this] {
        // A timeout that arrives after finish does nothing.
        if (m_running)
            tick();
    });
}

bool StepSequencer::refuse(const QString& message)
{
    emit problem(message);
    return false;
}

bool StepSequencer::mayStart()
{
    if (m_running || m_state.SequenceActive)
        return refuse(tr("Another sequence is running; stop it first."));
    return true;
}

bool StepSequencer::gateOpen()
{
    // Without a gate the problem is empty and the gate is open.
    if (const QString problem = m_gate ? m_gate() : QString(); !problem.isEmpty())
        return refuse(problem);
    return true;
}

void StepSequencer::begin(quint32 milliseconds)
{
    m_running = true;
    m_state.SequenceActive = true;
    m_timer.start(milliseconds);
}

void StepSequencer::stop()
{
    if (m_running)
        finish(false);
}

void StepSequencer::finish(bool completed)
{
    // The run is marked idle and the timer stopped before ended() and runEnded, so their handlers
    // see an idle sequencer and may start another.
    m_running = false;
    m_state.SequenceActive = false;
    m_timer.stop();
    ended();
    emit runEnded(completed);
}

TableSequencer::TableSequencer(TMainState& state, LineSink sink, const StepTable& table, QObject* parent)
    : StepSequencer(state, std::move(sink), parent)
    , m_table(table)
{
}

QString TableSequencer::rowProblem(int row, quint32& milliseconds) const
{
    // The time is checked first, so its problem is the one reported when a row has several.
    const StepTime t = runnableStepTime(m_table.cellText(timeColumn(), row), timeUnit());
    if (!t.milliseconds)
        return t.problem;
    milliseconds = *t.milliseconds;
    for (int column : numberColumns()) {
        try {
            ReadNumber(m_table.cellText(column, row));
        } catch (const ConversionError& e) {
            // ReadNumber reports an unreadable cell by throwing; its text becomes the message.
            return QString::fromStdString(e.what());
        }
    }
    return rowCheck(row);
}

bool TableSequencer::start()
{
    const int rows = m_table.stepCount();
    // An empty table is refused without any problem message.
    if (rows < 1 || !mayStart())
        return false;
    quint32 first = 0;
    for (int r = 1; r <= rows; ++r) {
        quint32 milliseconds = 0;
        if (const QString why = rowProblem(r, milliseconds); !why.isEmpty())
            return refuse(cannotStart(r, why));
        if (r == 1)
            first = milliseconds;
    }
    // The gate is asked only after every row passed, so the user hears of a table problem first.
    if (!gateOpen())
        return false;
    // starting() runs before row 1 is queued so a sequencer's own state is reset before its first
    // line.
    starting();
    queueRow(1);
    m_state.StepIndex = 0;
    m_state.StepCount = rows;
    m_state.RunNumber = 1;
    begin(first);
    return true;
}

void TableSequencer::tick()
{
    m_state.StepIndex += 1;
    // StepCount only shrinks: with 5 rows and 2 deleted it becomes 3, while rows added during the
    // run are not reached in this pass.
    m_state.StepCount = qMin(m_state.StepCount, m_table.stepCount()); // rows deleted during the run
    if (m_state.StepIndex >= m_state.StepCount) {
        if (!nextPass()) {
            finish(true);
            return;
        }
        m_state.StepIndex = 0;
        m_state.RunNumber += 1;
        emit passEnded(m_state.RunNumber);
    }
    const int row = m_state.StepIndex + 1;
    quint32 milliseconds = 0;
    // A row edited into something unusable during the run ends it with a word, not a hang.
    if (const QString why = rowProblem(row, milliseconds); !why.isEmpty()) {
        // The run ends before the problem is emitted, so runEnded(false) comes first.
        finish(false);
        emit problem(stoppedAt(row, why));
        return;
    }
    // The timer restarts before the row's lines are queued, so the step is timed from its
    // queueing.
    restartTimer(milliseconds);
    queueRow(row);
    emit stepStarted(m_state.StepIndex);
}
