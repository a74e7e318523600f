#include "support/SimProcess.h"

#include <QElapsedTimer>

SimProcess::SimProcess(const QString& logPath, const QStringList& extraArgs)
{
    m_process.start(QStringLiteral(KELVANE_PROGRAM_DIR "/kelvane-sim"),
        QStringList{QStringLiteral("--log"), logPath, QStringLiteral("--no-noise")} + extraArgs);
    if (!m_process.waitForStarted(5000))
        return;
    QElapsedTimer clock;
    clock.start();
    while (!m_process.canReadLine() && clock.elapsed() < 5000)
        m_process.waitForReadyRead(100);
    m_device = QString::fromLocal8Bit(m_process.readLine()).trimmed();
}

SimProcess::~SimProcess()
{
    m_process.terminate();
    if (!m_process.waitForFinished(3000))
        m_process.kill();
}
