#pragma once
#include <QProcess>
#include <QString>

// kelvane-sim in a process of its own, on a pseudo-terminal it makes; stopped with the
// object. The real serial path in tests runs against it.
class SimProcess {
public:
    // extraArgs go to kelvane-sim after the log and exact-reading options (--load 5, ...).
    explicit SimProcess(const QString& logPath, const QStringList& extraArgs = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The terminal's path as the supply printed it; empty when it did not start.
    QString device() const { return m_device; }
    // Pauses (SIGSTOP) or resumes (SIGCONT) the supply: a paused supply is silent.
    void pause(bool paused);
    // Ends the supply at once: its end of the terminal closes, as a pulled cable would.
    void kill();

private:
    QProcess m_process;
    QString m_device;
};
