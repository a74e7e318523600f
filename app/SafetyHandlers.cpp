// Bench safety: one holder of the setpoints, the user's limits, the question before a large
// voltage jump, Output Off, the operating mode and the look of readings that are old.
#include "app/TForm_Main.h"
#include "app/TForm_FastKey.h"

#include "core/CommandText.h"
#include "core/OperatingMode.h"
#include "core/ReadNumber.h"
#include "panel/Knob.h"
#include "panel/Led.h"
#include "panel/NumericEdit.h"
#include "panel/SevenSegmentReadout.h"
#include "panel/ToggleSwitch.h"
#include "sequencers/StepTableModel.h"
#include "settings/UserLimitsFile.h"

#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QSignalBlocker>
#include <cmath>

void TForm_Main::holdSetpoint(Quantity quantity, double value)
{
    const bool volts = quantity == Quantity::Voltage;
    (volts ? m_setVoltageKnown : m_setCurrentKnown) = true;
    Knob* knob = volts ? iKnob_Voltage : iKnob_Current;
    knob->setPosition(value);
    (volts ? iSevenSegmentAnalog_SteupVoltage : iSevenSegmentAnalog_SteupCurrent)->setValue(value);
    // The keypad mirrors the knob: a read-back above the range shows where the knob stopped.
    if ((volts ? TeThemeRadioButton3 : TeThemeRadioButton4)->isChecked())
        iSevenSegmentAnalog_EnterValue->setValue(knob->position());
    showOperatingMode();
}

void TForm_Main::followQueuedSetting(const QByteArray& line)
{
    // "VOLT 6.;:Syst:Err?\n": the number between the command word and the error query.
    const QByteArray upper = line.toUpper();
    const qsizetype end = upper.indexOf(';');
    const bool volts = upper.startsWith("VOLT ");
    if (end < 0 || (!volts && !upper.startsWith("CURR ")))
        return;
    bool ok = false;
    const double value = upper.mid(5, end - 5).trimmed().toDouble(&ok);
    if (ok)
        holdSetpoint(volts ? Quantity::Voltage : Quantity::Current, value);
}

QString TForm_Main::applyScriptSetting(Quantity quantity, double value, bool queueLine)
{
    if (!std::isfinite(value) || value < 0 || value > m_limits.inForce(quantity))
        return QStringLiteral("-222,\"Data out of range\"");
    holdSetpoint(quantity, value);
    if (queueLine)
        m_link->append(quantity == Quantity::Voltage ? VoltCommand(value) : CurrCommand(value));
    return {};
}

void TForm_Main::Button_OutputOffClick()
{
    // A GO/NG run stopped here is not complete, so it records nothing.
    m_scan->stop();
    m_program->stop();
    m_goNg->stop();
    {
        // The switch's own handler would queue a second line behind the waiting polls.
        const QSignalBlocker quiet(iSwitchToggle_OutputOnOff);
        iSwitchToggle_OutputOnOff->setActive(false);
    }
    m_link->sendNextAfterHead(OutputCommand(false));
}

void TForm_Main::LoadUserLimits()
{
    const UserLimitsRead read = readUserLimits(iniPath());
    m_limits.user = read.limits;
    applyLimitRanges();
    if (!read.problem.isEmpty())
        reportProblem(read.problem);
}

void TForm_Main::applyLimitRanges()
{
    // The knobs end at the limit in force; the boxes and cells at the model's maximum (what
    // they hold is judged again at Run).
    iKnob_Voltage->setMaximum(m_limits.inForce(Quantity::Voltage));
    iKnob_Current->setMaximum(m_limits.inForce(Quantity::Current));
    // The presets' messages name the user's limit too.
    if (m_fastKeyDialog)
        m_fastKeyDialog->setRangeLimits(m_limits);
}

bool TForm_Main::confirmVoltageStep(double newVolts)
{
    const std::optional<double> step = m_limits.user.confirmStepVolts;
    const double present = iSevenSegmentAnalog_SteupVoltage->value();
    if (!step || !iSwitchToggle_OutputOnOff->isActive() || !(std::fabs(newVolts - present) > *step))
        return true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Kelvane"),
        tr("The output is on at %1. Set %2?").arg(withUnit(present, Quantity::Voltage), withUnit(newVolts, Quantity::Voltage)),
        QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("ConfirmVoltageStep"));
    box.setInformativeText(tr("The step is larger than the %1 set as ConfirmStepVolts in Kelvane.ini.")
                               .arg(withUnit(*step, Quantity::Voltage)));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool TForm_Main::scanWithinLimits()
{
    const ScanSettings s = scanSettings();
    for (const ScanField* f : {&s.start, &s.stop}) {
        if (const QString why = runLimitProblem(m_limits, Quantity::Voltage, f->value); !why.isEmpty()) {
            reportProblem(tr("The scan cannot start: %1: %2.").arg(f->label, why));
            return false;
        }
    }
    return true;
}

bool TForm_Main::tableWithinLimits(const StepTable& table, const QList<std::pair<int, Quantity>>& columns, const QString& refusal)
{
    for (int row = 1; row <= table.stepCount(); ++row) {
        for (const auto& [column, quantity] : columns) {
            const std::optional<double> value = tryReadNumber(table.cellText(column, row));
            if (!value)
                continue; // unreadable cells are the sequencer's to refuse
            if (const QString why = runLimitProblem(m_limits, quantity, *value); !why.isEmpty()) {
                reportProblem(refusal.arg(tr("step %1: %2").arg(row).arg(why)));
                return false;
            }
        }
    }
    return true;
}

void TForm_Main::reportClamp(Quantity quantity, double typed, const QString& holder)
{
    if (const QString message = cellClampMessage(m_limits, quantity, typed, holder); !message.isEmpty())
        reportProblem(message);
}

void TForm_Main::showOperatingMode()
{
    const OperatingMode mode = inferOperatingMode(iSevenSegmentAnalog_PresentVoltage->value(),
        iSevenSegmentAnalog_PresentCurrent->value(), iSevenSegmentAnalog_SteupVoltage->value(),
        iSevenSegmentAnalog_SteupCurrent->value());
    // Asked after every pair of readings; the label changes only with the mode.
    if (int(mode) == m_shownOperatingMode)
        return;
    m_shownOperatingMode = int(mode);
    switch (mode) {
    case OperatingMode::ConstantVoltage:
        Label_OperatingMode->setText(text(141, QStringLiteral("CV (inferred)")));
        Label_OperatingMode->setToolTip(
            text(143, QStringLiteral("The voltage is at its setpoint: constant voltage, inferred from the readings")));
        break;
    case OperatingMode::ConstantCurrent:
        Label_OperatingMode->setText(text(142, QStringLiteral("CC (inferred)")));
        Label_OperatingMode->setToolTip(
            text(144, QStringLiteral("The current is at its set limit: constant current, inferred from the readings")));
        break;
    case OperatingMode::Unknown:
        Label_OperatingMode->setText(QStringLiteral("\u2013"));
        Label_OperatingMode->setToolTip(
            text(145, QStringLiteral("Neither setpoint is reached: no operating mode can be inferred from the readings")));
        break;
    }
}

void TForm_Main::markReadingsStale()
{
    for (SevenSegmentReadout* r : {iSevenSegmentAnalog_PresentVoltage, iSevenSegmentAnalog_PresentCurrent, iSevenSegmentAnalog_DVM}) {
        r->setStale(true);
        r->setToolTip(text(150, QStringLiteral("No instrument answers: the readings shown are old")));
    }
    m_lampsDark = true;
    iLedRectangleRx->setActive(false);
    iLedRectangleTx->setActive(false);
}
