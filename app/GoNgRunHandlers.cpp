// The GO/NG test's window side: the engine runs the test; these handlers lock and unlock
// the controls, follow the steps in the grid and record the finished table.
#include "app/TForm_Main.h"

#include "panel/StepGrid.h"
#include "sequencers/StepTableModel.h"
#include "store/GoNgStore.h"
#include "store/RecordFolder.h"
#include "sequencers/GoNgTest.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

void TForm_Main::TeThemeButton_GoNGRunClick()
{
    // A name that cannot be recorded is refused now, not after the whole run.
    if (const QString problem = RecordFolder::recorderNameProblem(TeThemeEdit2->text()); !problem.isEmpty()) {
        reportProblem(tr("The GO/NG test cannot start. %1").arg(problem));
        return;
    }
    if (!tableWithinLimits(*m_goNgSteps, {{1, Quantity::Voltage}}, tr("The GO/NG test cannot start: %1."))
        || !m_goNg->start())
        return;
    m_goNgUnrecorded = false;
    SetControlGroupsEnabled(false);
    TeThemeButton_GoNGRun->setEnabled(false);
    TeThemeButton_ReportOperation->setEnabled(false);
    TeThemeButton_GoNGStop->setEnabled(true);
    TeThemeStringGridGoNg->setCurrentGridRow(1);
    Panel_ScanVoltageCommandPanel->setEnabled(false);
    Panel_RunProgramPanel->setEnabled(false);
    TeThemeGroupBox_ToolBar->setEnabled(false);
}

// A tick queued the next step: the grid's current row marks it.
void TForm_Main::Timer_RunGoNGTimer() { TeThemeStringGridGoNg->setCurrentGridRow(m_state.StepIndex + 1); }

void TForm_Main::TeThemeButton_GoNGStopClick() { m_goNg->stop(); }

// The run ended: the controls come back, and a run that ended by itself is recorded.
void TForm_Main::GoNGRunEnded(bool completed)
{
    SetControlGroupsEnabled(true);
    TeThemeButton_GoNGRun->setEnabled(true);
    TeThemeButton_ReportOperation->setEnabled(true);
    TeThemeButton_GoNGStop->setEnabled(false);
    Panel_ScanVoltageCommandPanel->setEnabled(true);
    Panel_RunProgramPanel->setEnabled(true);
    TeThemeGroupBox_ToolBar->setEnabled(true);
    if (completed)
        StoreGoNGResults();
}

void TForm_Main::StoreGoNGResults()
{
    const StepGrid* grid = TeThemeStringGridGoNg;
    QList<GoNgStore::Row> rows;
    for (int r = 1; r < grid->gridRowCount(); ++r)
        rows << GoNgStore::Row{grid->cell(1, r), grid->cell(2, r), grid->cell(3, r), grid->cell(4, r), grid->cell(6, r)};
    const GoNgStore::Result result = GoNgStore::StoreGoNGResults(recordsBaseDir(), TeThemeEdit2->text(), rows);
    m_goNgUnrecorded = !result.ok();
    if (!result.ok())
        reportProblem(result.problem + QLatin1Char(' ')
            + tr("The results stay in the GO/NG table: to record them, change the recorder name and press Enter in its box."));
}

// Enter in the recorder-name box records a finished run whose store failed, under the name now there.
void TForm_Main::TeThemeEdit2ReturnPressed()
{
    if (m_goNgUnrecorded && !m_goNg->isRunning())
        StoreGoNGResults();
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
