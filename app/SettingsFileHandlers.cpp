// The settings file "Config.dat" and the parameter files "*.Par".
#include "app/TForm_Main.h"

#include "core/CommandText.h"
#include "panel/FileDialogs.h"
#include "panel/NumericEdit.h"
#include "sequencers/StepTableModel.h"
#include "core/StepText.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QToolButton>
#include <stdexcept>

// What the files carry, as the window holds it now.
SettingsImage TForm_Main::settingsImage() const
{
    SettingsImage image;
    // The header comes from m_state, while the fast-key captions and scan values are read from the
    // widgets themselves.
    copySettingsHeader(m_state, image);
    for (int k = 0; k < 10; ++k)
        image.FastKeyCaptions[k] = tbFastKey[k]->text();
    image.ScanStart = iAnalogOutput_ScanVoltStart->value();
    image.ScanStop = iAnalogOutput_ScanVoltStop->value();
    image.ScanStep = iAnalogOutput_ScanVoltStep->value();
    image.ScanDelay = iAnalogOutput_ScanVoltDelay->value();
    image.ProgramSteps = m_state.ProgramSteps;
    image.GoNgSteps = m_state.GoNgSteps;
    return image;
}

void TForm_Main::LoadSettingsFile(const QString& path)
{
    // A missing file is not an error: the window keeps what it shows.
    if (!QFileInfo::exists(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(tr("Cannot open %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    const bool parameterKind = isParameterPath(path);

    // The image starts as the current state, so anything readSettings leaves unfilled keeps its
    // present value when written back below.
    SettingsImage image = settingsImage();

    const SettingsReadResult result = readSettings(bytes, parameterKind, image);

    // A parameter file leaves the header alone; a settings file copies it back, and the knob steps
    // are reapplied only when its header was really read.
    if (!parameterKind) {
        copySettingsHeader(image, m_state);
        if (result.headerRead)
            ApplyKnobSteps();
    }
    for (int k = 0; k < 10; ++k)
        tbFastKey[k]->setText(image.FastKeyCaptions[k]);
    iAnalogOutput_ScanVoltStart->setValue(image.ScanStart);
    iAnalogOutput_ScanVoltStop->setValue(image.ScanStop);
    iAnalogOutput_ScanVoltStep->setValue(image.ScanStep);
    iAnalogOutput_ScanVoltDelay->setValue(image.ScanDelay);
    // A step table is replaced only when the file carried one; the model reloads from m_state and
    // the steps are renumbered.
    if (result.programStepsRead) {
        m_state.ProgramSteps = image.ProgramSteps;
        m_programSteps->reload();
        NumberProgramSteps();
    }
    if (result.goNgStepsRead) {
        m_state.GoNgSteps = image.GoNgSteps;
        m_goNgSteps->reload();
        NumberGoNgSteps();
    }
    // Problems found while reading are reported only after whatever could be read has been
    // applied.
    if (!result.problem.isEmpty())
        reportProblem(tr("%1: %2").arg(QDir::toNativeSeparators(path), result.problem));
}

void TForm_Main::SaveSettingsFile(const QString& path)
{
    SettingsImage image = settingsImage();

    // Written whole to a new file that then takes the old one's place, so a failed
    // write never leaves a half file where the settings were.
    QSaveFile file(path);
    // A failure to open, write or commit throws with the save file's error text; an uncommitted
    // QSaveFile discards its temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(writeSettings(image, isParameterPath(path))) < 0 || !file.commit())
        throw std::runtime_error(tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()).toStdString());
}

void TForm_Main::tbSaveClick()
{
    // The name is settled (".PAR" added unless it ends so) and a file there replaced only
    // after a Yes.
    const FileDialogs::Save save = FileDialogs::getSaveFileName(this, tr("Save parameters"),
        {{QStringLiteral("Param files (*.Par)"), QStringLiteral(".PAR")}}, QString(), QStringLiteral("SaveParametersDialog"));
    // An empty path means the dialog was cancelled.
    if (save.path.isEmpty())
        return;
    SaveSettingsFile(save.path);
}

void TForm_Main::tbOpenClick()
{
    const QString chosen = FileDialogs::getOpenFileName(this, tr("Open parameters"),
        {{QStringLiteral("Param files (*.Par)"), QStringLiteral(".PAR")}}, QStringLiteral("OpenParametersDialog"));
    // As with saving, an empty name means the dialog was cancelled.
    if (!chosen.isEmpty())
        LoadSettingsFile(chosen);
}
