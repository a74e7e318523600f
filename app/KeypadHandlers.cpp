// The on-screen keypad of the "SetValue" group.
#include "app/TForm_Main.h"

#include "app/ErrorDisplay.h"
#include "core/CommandText.h"
#include "core/ReadNumber.h"
#include "panel/Knob.h"
#include "panel/SevenSegmentReadout.h"

#include <QRadioButton>

// After an Enter (EntryDone set and the text cleared), the first digit starts a new entry and the
// readout shows just that digit.
void TForm_Main::Button14Click(int digit)
{
    if (m_state.EntryDone) {
        m_state.EntryDone = false;
        iSevenSegmentAnalog_EnterValue->setValue(digit);
    }
    // Checking before and after the append makes the message appear once: "99999" readable then
    // "999999" unreadable reports, while a further digit finds the older text already unreadable
    // and stays silent.
    const bool wasReadable = tryReadNumber(m_state.EntryText).has_value();
    m_state.EntryText += QString::number(digit);
    // Too many digits for a number: the text keeps them, the readout its last value, and
    // the user hears of it once.
    if (const auto value = tryReadNumber(m_state.EntryText))
        iSevenSegmentAnalog_EnterValue->setValue(*value);
    else if (wasReadable)
        reportProblem(tr("The keypad entry %1 is beyond the range of the setting, %2. Press ESC to start again.")
                          .arg(m_state.EntryText, keypadRange()));
}

QString TForm_Main::keypadRange() const
{
    // Radio button 3 selects voltage, as in Button26Click; otherwise the keypad sets current.
    return TeThemeRadioButton3->isChecked() ? fieldRange(iKnob_Voltage->maximum(), QStringLiteral("V"))
                                            : fieldRange(iKnob_Current->maximum(), QStringLiteral("A"));
}

void TForm_Main::Button25Click()
{
    // The point alone leaves the readout as it is; the next digit makes the text readable again.
    m_state.EntryText += QLatin1Char('.');
}

void TForm_Main::Button17Click()
{
    iSevenSegmentAnalog_EnterValue->setValue(0);
    // The text becomes "0" rather than empty, so following digits append to it, as in "05".
    m_state.EntryText = QStringLiteral("0");
}

void TForm_Main::Button26Click()
{
    // An entry that cannot be read is not sent as the readout's older value.
    if (!m_state.EntryText.isEmpty() && !tryReadNumber(m_state.EntryText)) {
        reportProblem(tr("The keypad entry %1 cannot be read as a number; nothing was sent. Press ESC to start again.")
                          .arg(m_state.EntryText));
        return;
    }
    m_state.EntryDone = true;
    m_state.EntryText.clear();
    SevenSegmentReadout* entry = iSevenSegmentAnalog_EnterValue;
    const Quantity quantity = TeThemeRadioButton3->isChecked() ? Quantity::Voltage : Quantity::Current;
    SevenSegmentReadout* setup = quantity == Quantity::Voltage ? iSevenSegmentAnalog_SteupVoltage : iSevenSegmentAnalog_SteupCurrent;
    // judgeSetting refuses the value, clamps it (with a message) or accepts it; only the first two
    // are reported.
    const SettingVerdict verdict = judgeSetting(m_limits, quantity, entry->value());
    if (verdict.kind == SettingVerdict::Refused) {
        entry->setValue(setup->value()); // back to the setpoint in force
        reportProblem(verdict.message);
        return;
    }
    if (verdict.kind == SettingVerdict::Clamped) {
        entry->setValue(verdict.value);
        reportProblem(verdict.message);
    }
    // Only a voltage change asks for confirmation; answering No puts the setpoint in force back on
    // the readout and sends nothing.
    if (quantity == Quantity::Voltage && !confirmVoltageStep(verdict.value)) {
        entry->setValue(setup->value());
        return;
    }
    holdSetpoint(quantity, verdict.value);
    Knob* knob = quantity == Quantity::Voltage ? iKnob_Voltage : iKnob_Current;
    // The command carries the knob's position after holdSetpoint has placed it, so the line sent
    // matches what the knob shows.
    m_link->append(quantity == Quantity::Voltage ? VoltCommand(knob->position()) : CurrCommand(knob->position()));
}
