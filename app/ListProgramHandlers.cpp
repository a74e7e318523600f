// The list program: a table of voltage, current and time steps run once, N times or endlessly.
#include "app/TForm_Main.h"

#include "core/ReadNumber.h"
#include "panel/Knob.h"
#include "panel/StepGrid.h"
#include "core/StepText.h"
#include "sequencers/ListProgram.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

ProgramOptions TForm_Main::programOptions() const
{
    const int mode = runTimesGroup->checkedId();
    return {ComboBox_ProgramTimeUnits->currentIndex(),
        mode == int(RunTimes::Repeat) ? RunTimes::Repeat : mode == int(RunTimes::Custom) ? RunTimes::Custom : RunTimes::Once,
        TeThemeSpinEdit->value()};
}

void TForm_Main::TeThemeButton_RunPorgramRunClick()
{
    if (!m_program->start())
        return;
    SetControlGroupsEnabled(false);
    TeThemeButton_RunPorgramRun->setEnabled(false);
    TeThemeButton_RunProgramStop->setEnabled(true);
    TeThemeStringGridList->setCurrentGridRow(1);
    if (programOptions().runTimes == RunTimes::Once) {
        Label_RunTimes->hide();
    } else {
        Label_RunTimes->setText(m_state.RunTimesText + QStringLiteral(":1"));
        Label_RunTimes->show();
    }
    Panel_ScanVoltageCommandPanel->setEnabled(false);
    Panel_GoNGRun->setEnabled(false);
    TeThemeGroupBox_ToolBar->setEnabled(false);
    TeThemeRadioGroupRun->setEnabled(false);
}

// A tick queued the next step: the grid's current row marks it.
void TForm_Main::Timer_RunProgramTimer() { TeThemeStringGridList->setCurrentGridRow(m_state.StepIndex + 1); }

void TForm_Main::RunProgramPassEnded()
{
    Label_RunTimes->setText(m_state.RunTimesText + QLatin1Char(':') + QString::number(m_state.RunNumber));
}

void TForm_Main::TeThemeButton_RunProgramStopClick() { m_program->stop(); }

// The run ended, by Stop, at its end or at an unusable step: the controls come back.
void TForm_Main::RunProgramEnded()
{
    SetControlGroupsEnabled(true);
    TeThemeButton_RunPorgramRun->setEnabled(true);
    TeThemeButton_RunProgramStop->setEnabled(false);
    Panel_ScanVoltageCommandPanel->setEnabled(true);
    Panel_GoNGRun->setEnabled(true);
    TeThemeGroupBox_ToolBar->setEnabled(true);
    TeThemeRadioGroupRun->setEnabled(true);
}

void TForm_Main::TeThemeRadioGroupRunClick()
{
    TeThemeSpinEdit->hide();
    Label_RunTimes->show();
    if (runTimesGroup->checkedId() == int(RunTimes::Custom))
        TeThemeSpinEdit->show();
    else if (runTimesGroup->checkedId() == int(RunTimes::Once))
        Label_RunTimes->hide();
}

void TForm_Main::TeThemeStringGridListEditingDone(int row, int column)
{
    StepGrid* grid = TeThemeStringGridList;
    if (row < 1 || row > int(m_state.ProgramSteps.size()))
        return;
    ProgramStep& step = m_state.ProgramSteps[row - 1];
    if (column == 1)
        setStepFieldText(step.VoltageText, grid->clampCell(column, row, iKnob_Voltage->maximum()));
    else if (column == 2)
        setStepFieldText(step.CurrentText, grid->clampCell(column, row, iKnob_Current->maximum()));
    else if (column == 3)
        step.Time = tryReadNumber(grid->cell(column, row)).value_or(step.Time);
}

void TForm_Main::MenuListItemAppendClick()
{
    TeThemeStringGridList->appendStep({{1, QStringLiteral("1")}, {2, QStringLiteral("1")}, {3, QStringLiteral("1")}});
    m_state.ProgramSteps.push_back(ProgramStep{});
}

void TForm_Main::MenuListItemInsertClick()
{
    const int row = TeThemeStringGridList->insertStep({{1, QStringLiteral("1")}, {2, QStringLiteral("1")}, {3, QStringLiteral("1")}});
    m_state.ProgramSteps.insert(m_state.ProgramSteps.begin() + (row - 1), ProgramStep{});
}

void TForm_Main::MenuListItemDeleteClick()
{
    StepGrid* grid = TeThemeStringGridList;
    const int row = grid->currentGridRow();
    // The last step stays: a table without steps cannot run.
    if (row < 1 || grid->gridRowCount() <= 2 || row > int(m_state.ProgramSteps.size()))
        return;
    m_state.ProgramSteps.erase(m_state.ProgramSteps.begin() + (row - 1));
    grid->removeGridRow(row);
    grid->numberSteps();
}

void TForm_Main::NumberProgramSteps() { TeThemeStringGridList->numberSteps(); }
