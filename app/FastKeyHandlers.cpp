// The ten fast keys: a left press applies the preset, right or middle edits it.
#include "app/TForm_Main.h"

#include "core/CommandText.h"
#include "core/ReadNumber.h"
#include "core/FastKeyPreset.h"
#include "panel/Knob.h"
#include "panel/NumericEdit.h"
#include "panel/SevenSegmentReadout.h"
#include "app/TForm_FastKey.h"

#include <QToolButton>

// A left press applies the caption's preset; any other button opens the preset dialog to edit this
// key's caption.
void TForm_Main::tbFastKey1MouseDown(QToolButton* sender, Qt::MouseButton button)
{
    const QString caption = sender->text();
    if (button == Qt::LeftButton) {
        const FastKeyPreset preset = splitFastKeyCaption(caption);
        // Both numbers first: a caption that cannot be read must not move one knob alone.
        const double voltage = ReadNumber(preset.voltageText);
        const double current = ReadNumber(preset.currentText);
        // Both numbers are judged before anything is sent. Each verdict may refuse, or pass a
        // value with a message that is collected below.
        const SettingVerdict volts = judgeSetting(m_limits, Quantity::Voltage, voltage);
        const SettingVerdict amps = judgeSetting(m_limits, Quantity::Current, current);
        QStringList said;
        for (const SettingVerdict* v : {&volts, &amps})
            if (!v->message.isEmpty())
                said << v->message;
        if (volts.kind == SettingVerdict::Refused || amps.kind == SettingVerdict::Refused) {
            // Half a preset is no preset: a refused part sends neither.
            reportProblem(tr("The preset %1 was not applied. %2").arg(caption, said.join(QLatin1Char(' '))));
            return;
        }
        if (!said.isEmpty())
            reportProblem(tr("The preset %1: %2").arg(caption, said.join(QLatin1Char(' '))));
        // Only the voltage is confirmed; declining drops the whole preset, after any messages have
        // already been reported.
        if (!confirmVoltageStep(volts.value))
            return;
        holdSetpoint(Quantity::Voltage, volts.value);
        holdSetpoint(Quantity::Current, amps.value);
        // The commands are built from the knobs' positions after holdSetpoint, not from the judged
        // values directly.
        m_link->append(VoltCommand(iKnob_Voltage->position()));
        m_link->append(CurrCommand(iKnob_Current->position()));
        return;
    }
    if (!m_fastKeyDialog)
        return;
    // A caption without '/' leaves the dialog's fields at their previous values.
    if (caption.contains(QLatin1Char('/'))) {
        const FastKeyPreset preset = splitFastKeyCaption(caption);
        const double voltage = ReadNumber(preset.voltageText);
        const double current = ReadNumber(preset.currentText);
        m_fastKeyDialog->iAnalogOutput_Ch1FastKeyV->setValue(voltage);
        m_fastKeyDialog->iAnalogOutput_Ch1FastKeyA->setValue(current);
    }
    m_fastKeyDialog->applyTexts([this](int index, const QString& builtIn) { return text(index, builtIn); });
    if (m_fastKeyDialog->exec() == QDialog::Accepted) {
        // The caption is rebuilt from the dialog's numbers and also set as the tooltip; the next
        // left press reads it back through splitFastKeyCaption.
        const QString text = fastKeyCaption(m_fastKeyDialog->iAnalogOutput_Ch1FastKeyV->value(),
            m_fastKeyDialog->iAnalogOutput_Ch1FastKeyA->value());
        sender->setText(text);
        sender->setToolTip(text);
    }
}
