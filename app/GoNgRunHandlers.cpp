// The GO/NG test's window side: the engine runs the test; these handlers lock and unlock
// the controls, follow the steps in the grid and record the finished run.
#include "app/TForm_Main.h"

#include "panel/StepGrid.h"
#include "panel/ToggleSwitch.h"
#include "sequencers/GoNgTest.h"
#include "sequencers/StepTableModel.h"
#include "store/GoNgStore.h"
#include "store/RecordFolder.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

QString TForm_Main::instrumentProblem() const
{
    if (m_link->isAnswering())
        return {};
    const QString port = m_state.portName();
    if (port.isEmpty())
        return tr("No instrument answers: no serial port is set. Nothing was started.");
    QString why;
    if (!m_link->isPortOpen() || m_state.LinkSuspended)
        why = tr("the port is not open");
    else if (m_state.InstrumentReply.isEmpty())
        why = tr("the instrument has not answered the identification query yet");
    else
        why = tr("the instrument has not answered since its last reply timed out");
    return tr("No instrument answers on %1: %2. Nothing was started.").arg(port, why);
}

void TForm_Main::TeThemeButton_GoNGRunClick()
{
    // A name that cannot be recorded is refused now, not after the whole run.
    if (const QString problem = RecordFolder::recorderNameProblem(TeThemeEdit2->text()); !problem.isEmpty()) {
        reportProblem(tr("The GO/NG test cannot start. %1").arg(problem));
        return;
    }
    const QDateTime started = QDateTime::currentDateTime();
    if (!tableWithinLimits(*m_goNgSteps, {{1, Quantity::Voltage}}, tr("The GO/NG test cannot start: %1."))
        || !m_goNg->start())
        return;
    m_goNgStarted = started;
    m_goNgKept.reset();
    SetControlGroupsEnabled(false);
    TeThemeButton_GoNGRun->setEnabled(false);
    TeThemeButton_ReportOperation->setEnabled(false);
    TeThemeButton_GoNGStop->setEnabled(true);
    TeThemeStringGridGoNg->setCurrentGridRow(1);
    Panel_ScanVoltageCommandPanel->setEnabled(false);
    Panel_RunProgramPanel->setEnabled(false);
    TeThemeGroupBox_ToolBar->setEnabled(false);
    // Not a reason to stop: a test of the unloaded supply is a test too.
    if (!iSwitchToggle_OutputOnOff->isActive()) {
        m_statusBeforeRun = statusPanels[1]->text();
        statusPanels[1]->setText(text(155, QStringLiteral("Output is off: the readings will show no load current")));
        m_outputOffNote = true;
    }
}

// A run is starting: nothing of an earlier run may stand in this run's columns.
void TForm_Main::GoNGResultsCleared()
{
    for (int r = 1; r < TeThemeStringGridGoNg->gridRowCount(); ++r)
        m_goNgSteps->setResult(r, QString(), QString());
}

// A tick queued the next step: the grid's current row marks it.
void TForm_Main::Timer_RunGoNGTimer() { TeThemeStringGridGoNg->setCurrentGridRow(m_state.StepIndex + 1); }

void TForm_Main::TeThemeButton_GoNGStopClick() { m_goNg->stop(); }

// The run ended: the controls come back, and a run to be recorded is kept as it ended
// (later edits of the grid do not reach the record) and recorded.
void TForm_Main::GoNGRunEnded(bool record)
{
    SetControlGroupsEnabled(true);
    TeThemeButton_GoNGRun->setEnabled(true);
    TeThemeButton_ReportOperation->setEnabled(true);
    TeThemeButton_GoNGStop->setEnabled(false);
    Panel_ScanVoltageCommandPanel->setEnabled(true);
    Panel_RunProgramPanel->setEnabled(true);
    TeThemeGroupBox_ToolBar->setEnabled(true);
    if (m_outputOffNote) {
        statusPanels[1]->setText(m_statusBeforeRun);
        m_outputOffNote = false;
    }
    if (!record)
        return;

    KeptRun kept;
    const StepGrid* grid = TeThemeStringGridGoNg;
    const auto& results = m_goNg->results();
    QStringList verdicts;
    for (int r = 1; r < grid->gridRowCount(); ++r) {
        // Only what this run measured: a row without a reading of its own stays empty.
        const std::optional<GoNgGrade> g = r < results.size() ? results[r] : std::nullopt;
        kept.rows << GoNgStore::Row{grid->cell(1, r), g ? g->measured : QString(), grid->cell(3, r), grid->cell(4, r),
                                    g ? g->verdict : QString()};
        verdicts << (g ? g->verdict : QString());
    }
    kept.missing = m_goNg->missingReadings();
    kept.run.started = m_goNgStarted;
    kept.run.ended = QDateTime::currentDateTime();
    kept.run.port = portTitle();
    kept.run.instrument = m_state.InstrumentReply;
    kept.run.rows = int(kept.rows.size());
    kept.run.outcome = kept.missing.isEmpty() ? GoNgStore::outcomeOf(verdicts) : QStringLiteral("Incomplete");
    m_goNgKept = kept;
    StoreGoNGResults();
}

void TForm_Main::StoreGoNGResults()
{
    if (!m_goNgKept)
        return;
    const QString name = TeThemeEdit2->text();
    const GoNgStore::Result result = GoNgStore::StoreGoNGResults(recordsBaseDir(), name, m_goNgKept->rows, m_goNgKept->run);
    QStringList message;
    if (!m_goNgKept->missing.isEmpty()) {
        message << tr("The GO/NG run \"%1\" is incomplete: %2.").arg(name, m_goNgKept->missing.join(QStringLiteral("; ")));
        if (result.ok())
            message << tr("It was recorded as incomplete in %1; rows without a reading of their own have an empty reading and verdict.")
                           .arg(QDir::toNativeSeparators(result.path));
    }
    if (!result.ok())
        message << result.problem
                << tr("The results stay in the GO/NG table: to record them, change the recorder name and press Enter in its box.");
    else if (m_goNgRecordedOnEnter)
        message << tr("The GO/NG results were recorded in %1.").arg(QDir::toNativeSeparators(result.path));
    if (result.ok() && m_central) {
        // The server gets the run as the local file holds it, after the file has it.
        CentralRun run;
        run.runId = CentralRun::newRunId();
        run.tableName = CentralRun::tableNameOf(name);
        run.port = m_goNgKept->run.port;
        run.instrument = m_goNgKept->run.instrument;
        run.startedAt = GoNgStore::isoTime(m_goNgKept->run.started);
        run.endedAt = GoNgStore::isoTime(m_goNgKept->run.ended);
        run.outcome = m_goNgKept->run.outcome;
        for (const GoNgStore::Row& row : m_goNgKept->rows) {
            QStringList texts;
            for (int f = 0; f < 5; ++f)
                texts << GoNgStore::fieldText(row.value(f));
            run.rows << texts;
        }
        QString problem;
        if (!m_central->record(run, &problem))
            message << tr("The run was not kept for the records server: %1.").arg(problem);
    }
    if (result.ok())
        m_goNgKept.reset();
    if (message.isEmpty())
        return;
    if (m_goNgMessages)
        *m_goNgMessages << message.join(QLatin1Char(' '));
    else
        reportProblem(message.join(QLatin1Char(' ')));
}

// Enter in the recorder-name box records a finished run whose store failed, as the run
// ended, under the name now there.
void TForm_Main::TeThemeEdit2ReturnPressed()
{
    if (!m_goNgKept || m_goNg->isRunning())
        return;
    m_goNgRecordedOnEnter = true;
    StoreGoNGResults();
    m_goNgRecordedOnEnter = false;
}

// The instrument stopped answering or its port failed: a GO/NG run ends here and is
// recorded as incomplete; what was done goes into the link's one message.
QString TForm_Main::instrumentLost(bool portFailed)
{
    Q_UNUSED(portFailed)
    if (!m_goNg->isRunning())
        return {};
    QStringList said;
    m_goNgMessages = &said;
    m_goNg->instrumentLost();
    m_goNgMessages = nullptr;
    return said.join(QLatin1Char('\n'));
}

void TForm_Main::TeThemeButton_ReportOperationClick()
{
    QString problem;
    const QString folder = RecordFolder::ensure(recordsBaseDir(), &problem);
    if (folder.isEmpty()) {
        reportProblem(problem);
        return;
    }
    if (m_showRecordTables)
        m_showRecordTables(folder);
}
