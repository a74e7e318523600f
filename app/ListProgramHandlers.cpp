// The list program: a table of voltage, current and time steps run once, N times or endlessly.
#include "app/TForm_Main.h"

#include "panel/StepGrid.h"
#include "sequencers/ListProgram.h"
#include "sequencers/StepTableModel.h"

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
    if (!tableWithinLimits(*m_programSteps, {{1, Quantity::Voltage}, {2, Quantity::Current}}, tr("The program cannot start: %1."))
        || !m_program->start())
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

// The table applied the cell's rules as the edit was stored (filter, nine characters, the
// knob's maximum, the time read as a number); the grid keeps the edited cell in view.
void TForm_Main::TeThemeStringGridListEditingDone(int row, int column)
{
    TeThemeStringGridList->scrollTo(m_programSteps->index(row - 1, column));
}

void TForm_Main::MenuListItemAppendClick() { m_programSteps->appendStep(); }

// The new step takes the current row's place and becomes the current row.
void TForm_Main::MenuListItemInsertClick()
{
    TeThemeStringGridList->setCurrentGridRow(m_programSteps->insertStep(qMax(1, TeThemeStringGridList->currentGridRow())));
}

// The last step stays: a table without steps cannot run.
void TForm_Main::MenuListItemDeleteClick() { m_programSteps->removeStep(TeThemeStringGridList->currentGridRow()); }

void TForm_Main::NumberProgramSteps() { m_programSteps->numberSteps(); }
