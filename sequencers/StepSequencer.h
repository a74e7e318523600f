#pragma once
#include "core/StepInterval.h"
#include "core/TMainState.h"
#include "sequencers/StepTimer.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

// Where a sequencer's command lines go: the tail of the link's command queue.
using LineSink = std::function<void(const QByteArray& line)>;

// What a table sequencer reads of its step table. Rows count from 1 (row r is step r - 1),
// columns as the grid shows them; texts as shown.
class StepTable {
public:
    virtual ~StepTable() = default;
    virtual int stepCount() const = 0;
    virtual QString cellText(int column, int row) const = 0;
};

// The one check of a sequencer's time texts, at Run and at every step: the step-time
// conversion (unit 0 second, 1 minute, any other hour) that also refuses a time that
// rounds to 0 ms, since such a step would never end.
StepTime runnableStepTime(const QString& text, int unitIndex);

// A timed run against the instrument: it queues lines, never waits for replies, and
// times each step from the moment its lines are queued. It keeps SequenceActive in the
// state record and owns its step timer; only one sequencer runs at a time.
class StepSequencer : public QObject {
    Q_OBJECT
public:
    bool isRunning() const { return m_running; }
    StepTimer* timer() { return &m_timer; }

    // Ends a run at once; lines already queued still go out. Nothing when idle.
    void stop();

    // Why no run may start now although the sequence itself could (no instrument answers,
    // for one), as a message for the user; empty when it may. Asked after the sequence's
    // own checks, before anything is queued.
    using StartGate = std::function<QString()>;
    void setStartGate(StartGate gate) { m_gate = std::move(gate); }

signals:
    // A tick queued the lines of a step (the scan: its point number, from 1; a table: the
    // StepIndex of the step, from 0). The first step is queued by start() itself.
    void stepStarted(int step);
    // A pass through the table ended and the next one began: nextPass is the new RunNumber.
    void passEnded(int nextPass);
    // The run ended: completed when its last step's time ran out, else by stop() or a problem.
    void runEnded(bool completed);
    // Something the user must hear of: a refused start or a run stopped by a bad step.
    void problem(const QString& message);

protected:
    StepSequencer(TMainState& state, LineSink sink, QObject* parent);

    // Shared refusals before anything is queued. Emits problem and returns false.
    bool refuse(const QString& message);
    // False (with a problem) while another sequencer runs.
    bool mayStart();
    // False (with the gate's problem) when the start gate closes.
    bool gateOpen();
    void queue(const QByteArray& line) { m_sink(line); }
    // Marks the run active and starts the step timer with the first step's time.
    void begin(quint32 milliseconds);
    void restartTimer(quint32 milliseconds) { m_timer.start(milliseconds); }
    void finish(bool completed);

    virtual void tick() = 0;
    // Run state of the sequencer's own to clear at the end (GoNgActive, ...).
    virtual void ended() {}

    TMainState& m_state;

private:
    LineSink m_sink;
    StartGate m_gate;
    StepTimer m_timer;
    bool m_running = false;
};

// A run through a step table, row by row, each row for its own time: the list program and
// the GO/NG test. Every row's time and numbers are checked before anything is queued; a
// row made unusable during the run stops it with a message when it is reached.
class TableSequencer : public StepSequencer {
    Q_OBJECT
public:
    // Run: checks the table, queues row 1, StepIndex 0, StepCount, RunNumber 1, and times
    // the first step. False (nothing queued, nothing changed) when it cannot run.
    bool start();

protected:
    TableSequencer(TMainState& state, LineSink sink, const StepTable& table, QObject* parent);

    virtual int timeColumn() const = 0;
    virtual int timeUnit() const = 0;
    // The cells of a row that are read as numbers when it is queued.
    virtual QList<int> numberColumns() const = 0;
    // Why a row cannot be run, beyond its time and number columns; empty when it can.
    virtual QString rowCheck(int row) const
    {
        Q_UNUSED(row)
        return {};
    }
    virtual void queueRow(int row) = 0;
    // After the last row: true to run the table again (RunNumber counts up).
    virtual bool nextPass() { return false; }
    // The message words: a refused Run and a run stopped at a row.
    virtual QString cannotStart(int row, const QString& why) const = 0;
    virtual QString stoppedAt(int row, const QString& why) const = 0;
    // Hooks for run state of the sequencer's own, set before the first row is queued.
    virtual void starting() {}

    void tick() override;
    // Why a row cannot be queued, or nothing. Sets milliseconds to the row's time.
    QString rowProblem(int row, quint32& milliseconds) const;

    const StepTable& m_table;
};
