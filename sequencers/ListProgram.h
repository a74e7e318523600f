#pragma once
#include "sequencers/StepSequencer.h"

// How often the list program runs its table.
enum class RunTimes { Once = 0, Repeat = 1, Custom = 2 };

// The list program's choices, read at Run and afresh at every tick.
struct ProgramOptions {
    int timeUnit = 0; // 0 second, 1 minute, any other hour
    RunTimes runTimes = RunTimes::Once;
    int passCount = 2; // the number of passes for Custom
};

// The list program: every row of its table sets a voltage and a current and holds them
// for the row's time; the table runs once, a number of times, or until stopped.
// Columns: 1 voltage, 2 current, 3 time.
class ListProgram : public TableSequencer {
    Q_OBJECT
public:
    using Source = std::function<ProgramOptions()>;
    ListProgram(TMainState& state, LineSink sink, const StepTable& table, Source options, QObject* parent = nullptr);

protected:
    int timeColumn() const override { return 3; }
    int timeUnit() const override;
    QList<int> numberColumns() const override { return {1, 2}; }
    void queueRow(int row) override;
    bool nextPass() override;
    QString cannotStart(int row, const QString& why) const override;
    QString stoppedAt(int row, const QString& why) const override;

private:
    Source m_options;
};
