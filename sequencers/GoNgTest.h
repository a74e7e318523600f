#pragma once
#include "sequencers/StepSequencer.h"

#include <QElapsedTimer>
#include <QVector>

// What a GO/NG reading shows in its row: the measured current as text and the verdict.
struct GoNgGrade {
    QString measured; // shortest decimal text, the user's decimal separator
    QString verdict;  // "Pass" or "NoPass"
};

// The GO/NG test: every row of its table sets a voltage and holds it for the row's time,
// and while it runs every measured current is judged against the current row's limits.
// Columns: 1 setting, 2 measured, 3 upper limit, 4 lower limit, 5 time, 6 verdict.
// GoNgActive is true from Run to the end of the run. A run that is to be recorded emits
// runEnded(true): one whose last step's time ran out, and one cut short because the
// instrument was lost (incomplete()); a run stopped by stop() emits runEnded(false).
//
// A row is graded only by a reading of its own: the current query must have gone out
// after the row's own setting line, in this run. The link reports every line it writes
// (lineWritten), which is how the test tells them apart.
class GoNgTest : public TableSequencer {
    Q_OBJECT
public:
    // No answer for this long while the link polls without pause: the instrument is silent.
    static constexpr qint64 SilenceMs = 1000;
    using TimeUnit = std::function<int()>; // 0 second, 1 minute, any other hour; read afresh
    GoNgTest(TMainState& state, LineSink sink, const StepTable& table, TimeUnit unit, QObject* parent = nullptr);

    // The grading of a measured current against a row's limit texts, both limits
    // inclusive; a limit that is no number passes nothing.
    static GoNgGrade grade(double current, const QString& maxText, const QString& minText);
    // The grading of the row being run (StepIndex + 1) when the reading is the row's own;
    // nothing otherwise. The row counts as measured from then on.
    std::optional<GoNgGrade> gradeCurrentRow(double current);

    // A line the link has just written to the instrument.
    void lineWritten(const QByteArray& line);
    // Ends the run now because the instrument stopped answering or its port failed; the
    // run is to be recorded, as incomplete. Nothing when idle.
    void instrumentLost();

    // After a run: the last grade of each row that got a reading of its own (rows from 1).
    const QVector<std::optional<GoNgGrade>>& results() const { return m_results; }
    // The rows without a reading of their own, each group with why, as sentences for the
    // user ("rows 2, 3: the instrument stopped answering during row 2"); empty when every
    // row was measured.
    QStringList missingReadings() const;
    bool complete() const { return missingReadings().isEmpty(); }

signals:
    // A run is starting: the measured and verdict cells of every row are to be emptied
    // now, before its first setting is queued.
    void resultsCleared();

protected:
    int timeColumn() const override { return 5; }
    int timeUnit() const override { return m_unit(); }
    QList<int> numberColumns() const override { return {1}; }
    QString rowCheck(int row) const override;
    void queueRow(int row) override;
    QString cannotStart(int row, const QString& why) const override;
    QString stoppedAt(int row, const QString& why) const override;
    void starting() override;
    void ended() override;

private:
    TimeUnit m_unit;
    struct QueuedSetting {
        int row;
        QByteArray line; // upper case, as the link writes it
    };
    QList<QueuedSetting> m_settingsQueued; // queued, not yet written
    int m_settingOutRow = 0;  // the last row whose setting line went out
    int m_queryRow = 0;       // the row whose setting was out when the last current query went out
    int m_answeredRow = 0;    // the row being run when the instrument last answered a line
    QElapsedTimer m_sinceAnswer;
    QByteArray m_lastWritten;
    bool m_lost = false;
    int m_rowsReached = 0;    // the last row the run reached
    QVector<std::optional<GoNgGrade>> m_results;
};
