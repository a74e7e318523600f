#pragma once
#include "sequencers/StepSequencer.h"

// What a GO/NG reading shows in its row: the measured current as text and the verdict.
struct GoNgGrade {
    QString measured; // shortest decimal text, the user's decimal separator
    QString verdict;  // "Pass" or "NoPass"
};

// The GO/NG test: every row of its table sets a voltage and holds it for the row's time,
// and while it runs every measured current is judged against the current row's limits.
// Columns: 1 setting, 2 measured, 3 upper limit, 4 lower limit, 5 time, 6 verdict.
// GoNgActive is true from Run to the end of the run. A run that ends by itself (not by
// stop()) emits runEnded(true), the sign to record the table.
class GoNgTest : public TableSequencer {
    Q_OBJECT
public:
    using TimeUnit = std::function<int()>; // 0 second, 1 minute, any other hour; read afresh
    GoNgTest(TMainState& state, LineSink sink, const StepTable& table, TimeUnit unit, QObject* parent = nullptr);

    // The grading of a measured current against a row's limit texts, both limits
    // inclusive; the limits are read as the program reads every number.
    static GoNgGrade grade(double current, const QString& maxText, const QString& minText);
    // The grading of the row being run (StepIndex + 1); nothing when no row is there.
    std::optional<GoNgGrade> gradeCurrentRow(double current) const;

protected:
    int timeColumn() const override { return 5; }
    int timeUnit() const override { return m_unit(); }
    QList<int> numberColumns() const override { return {1}; }
    void queueRow(int row) override;
    QString cannotStart(int row, const QString& why) const override;
    QString stoppedAt(int row, const QString& why) const override;
    void starting() override;
    void ended() override;

private:
    TimeUnit m_unit;
};
