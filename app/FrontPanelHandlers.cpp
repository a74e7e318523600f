// Setpoint knobs and the output and sense switches of the main window.
#include "app/TForm_Main.h"

#include "core/CommandText.h"
#include "panel/Knob.h"
#include "panel/SevenSegmentReadout.h"
#include "panel/ToggleSwitch.h"

#include <QRadioButton>

void TForm_Main::iKnob_VoltagePositionChangeFinished()
{
    // The command uses the knob's final position, and holdSetpoint records that position before
    // the line is queued.
    const QByteArray line = VoltCommand(iKnob_Voltage->position());
    holdSetpoint(Quantity::Voltage, iKnob_Voltage->position());
    m_link->append(line);
}

void TForm_Main::iKnob_CurrentPositionChangeFinished()
{
    const QByteArray line = CurrCommand(iKnob_Current->position());
    holdSetpoint(Quantity::Current, iKnob_Current->position());
    m_link->append(line);
}

void TForm_Main::iSwitchToggle_OutputOnOffChange()
{
    // After the switch is used, the output state counts as known, and the data log writes 1 or 0
    // in its output column instead of leaving it empty.
    m_outputKnown = true;
    m_link->append(OutputCommand(iSwitchToggle_OutputOnOff->isActive()));
}

void TForm_Main::iSwitchToggle_SensOnOffChange()
{
    m_link->append(SenseCommand(iSwitchToggle_SensOnOff->isActive()));
}

// Copies the six step sizes from m_state into the two knobs; the configuration dialog's Ok path
// calls it after storing new steps.
void TForm_Main::ApplyKnobSteps()
{
    iKnob_Voltage->setArrowStep(m_state.VoltArrowStep);
    iKnob_Voltage->setPageStep(m_state.VoltPageStep);
    iKnob_Voltage->setWheelStep(m_state.VoltWheelStep);
    iKnob_Current->setArrowStep(m_state.CurrArrowStep);
    iKnob_Current->setPageStep(m_state.CurrPageStep);
    iKnob_Current->setWheelStep(m_state.CurrWheelStep);
}
