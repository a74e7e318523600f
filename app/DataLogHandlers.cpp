// The data log: every voltage-and-current reading pair as a CSV row, with the latest DVM
// reading, the setpoints and the output state as the panel shows them.
#include "app/TForm_Main.h"

#include "panel/SevenSegmentReadout.h"
#include "panel/ToggleSwitch.h"
#include "store/DataLogWriter.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSettings>

namespace {

constexpr double DefaultMaxMB = 100;

QByteArray setpointText(bool known, const SevenSegmentReadout* readout)
{
    return known ? QByteArray::number(readout->value(), 'f', readout->decimals()) : QByteArray();
}

} // namespace

QString TForm_Main::logFolder() const
{
    if (!m_logFolderForRun.isEmpty())
        return QDir(m_logFolderForRun).absolutePath();
    const QSettings ini(iniPath(), QSettings::IniFormat);
    const QString folder = ini.value(QStringLiteral("Log/Folder")).toString().trimmed();
    // A relative folder is taken from the folder that holds Kelvane.ini.
    return QDir(QFileInfo(iniPath()).absolutePath()).absoluteFilePath(folder.isEmpty() ? QStringLiteral("Log") : folder);
}

bool TForm_Main::isLogging() const { return m_dataLog && m_dataLog->isLogging(); }

void TForm_Main::startLogging()
{
    if (!m_dataLog) {
        m_dataLog = new DataLogWriter(this);
        connect(m_dataLog, &DataLogWriter::failed, this, &TForm_Main::logFailed);
        connect(m_dataLog, &DataLogWriter::fileStarted, this, [this](const QString& path) {
            statusLogPanel->setText(text(191, QStringLiteral("Logging:")) + QLatin1Char(' ') + QFileInfo(path).fileName());
            statusLogPanel->setToolTip(path);
        });
    }
    double maxMB = DefaultMaxMB;
    const QSettings ini(iniPath(), QSettings::IniFormat);
    const QVariant stored = ini.value(QStringLiteral("Log/MaxMB"));
    if (stored.isValid()) {
        // "." in every locale, so one Kelvane.ini serves every desk.
        bool ok = false;
        const double value = QLocale::c().toDouble(stored.toString().trimmed(), &ok);
        if (ok && value >= 0)
            maxMB = value;
        else
            reportProblem(tr("Kelvane.ini, [Log] MaxMB: \"%1\" is not a size in MB; %2 is used.")
                              .arg(stored.toString())
                              .arg(DefaultMaxMB));
    }
    m_dataLog->setMaxBytes(qint64(maxMB * 1e6));
    if (m_dataLog->start(logFolder()))
        actionLogReadings->setChecked(true);
}

void TForm_Main::stopLogging()
{
    if (m_dataLog)
        m_dataLog->stop();
    actionLogReadings->setChecked(false);
    statusLogPanel->clear();
    statusLogPanel->setToolTip(QString());
}

void TForm_Main::logFailed(const QString& message)
{
    // Only the log stops: polling, readouts and sequences go on.
    actionLogReadings->setChecked(false);
    statusLogPanel->setText(message);
    statusLogPanel->setToolTip(message);
    reportProblem(message);
}

void TForm_Main::actionLogReadingsExecute(bool on)
{
    if (on)
        startLogging();
    else
        stopLogging();
    // Kept for the next start, unless this run logs where --log says.
    if (m_logFolderForRun.isEmpty()) {
        QSettings ini(iniPath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Log/Enabled"), on);
    }
}

void TForm_Main::readingPairReplied(const QByteArray& voltage, const QByteArray& current)
{
    if (!isLogging())
        return;
    m_dataLog->writeRow(voltage, current, m_lastDvmReply,
        setpointText(m_setVoltageKnown, iSevenSegmentAnalog_SteupVoltage),
        setpointText(m_setCurrentKnown, iSevenSegmentAnalog_SteupCurrent),
        m_outputKnown ? QByteArray(iSwitchToggle_OutputOnOff->isActive() ? "1" : "0") : QByteArray());
}

void TForm_Main::dvmReplied(const QByteArray& dvm) { m_lastDvmReply = dvm; }
