// The voltage scan's window side: the engine runs it; these handlers read the boxes, lock
// and unlock the controls and show the points.
#include "app/TForm_Main.h"

#include "panel/NumericEdit.h"
#include "panel/SevenSegmentReadout.h"
#include "sequencers/VoltageScan.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

ScanSettings TForm_Main::scanSettings() const
{
    auto field = [](const QLabel* label, const NumericEdit* box) { return ScanField{label->text(), box->text(), box->value()}; };
    return {field(StaticText22, iAnalogOutput_ScanVoltStart), field(StaticText23, iAnalogOutput_ScanVoltStop),
        field(StaticText24, iAnalogOutput_ScanVoltStep), field(StaticText25, iAnalogOutput_ScanVoltDelay)};
}

void TForm_Main::TeThemeButton_VoltScanRunClick()
{
    if (!scanWithinLimits() || !m_scan->start())
        return;
    SetControlGroupsEnabled(false);
    TeThemeButton_VoltScanRun->setEnabled(false);
    TeThemeButton_VoltScanStop->setEnabled(true);
    Panel_GoNGRun->setEnabled(false);
    Panel_RunProgramPanel->setEnabled(false);
    TeThemeGroupBox_ToolBar->setEnabled(false);
}

// A tick queued the next point.
void TForm_Main::Timer_VoltScanTimer()
{
    iSevenSegmentAnalog_SteupVoltage->setValue(m_state.ScanVoltage);
    if (TeThemeRadioButton3->isChecked())
        iSevenSegmentAnalog_EnterValue->setValue(m_state.ScanVoltage);
}

void TForm_Main::TeThemeButton_VoltScanStopClick() { m_scan->stop(); }

// The scan ended, by Stop or at the Stop value: the controls come back.
void TForm_Main::VoltScanEnded()
{
    SetControlGroupsEnabled(true);
    TeThemeButton_VoltScanRun->setEnabled(true);
    TeThemeButton_VoltScanStop->setEnabled(false);
    Panel_GoNGRun->setEnabled(true);
    Panel_RunProgramPanel->setEnabled(true);
    TeThemeGroupBox_ToolBar->setEnabled(true);
}
