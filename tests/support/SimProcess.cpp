/*
 * Starts kelvane-sim with the given log path, --no-noise and any extra arguments, then waits up to
 * five seconds for its first output line, which is kept as the device path. pause stops or resumes
 * it by signal, and the destructor resumes it before ending it.
 */
#include "support/SimProcess.h"

#include <QElapsedTimer>

#include <csignal>
#include <sys/types.h>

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

void SimProcess::pause(bool paused)
{
    if (m_process.processId() > 0)
        ::kill(pid_t(m_process.processId()), paused ? SIGSTOP : SIGCONT);
}

void SimProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished(3000);
}

SimProcess::~SimProcess()
{
    // A stopped process does not act on terminate until it is continued, so the destructor resumes
    // it first.
    pause(false);
    m_process.terminate();
    if (!m_process.waitForFinished(3000))
        m_process.kill();
}
