#pragma once
#include <QString>

// One instance per settings folder. The lock is an flock() on a file in the folder: the
// system lets go of it when the holder ends in any way (kill -9, power cut), so a lock left
// behind never stops the next start.
class SettingsLock {
public:
    enum class Result { Taken, Held, Failed };

    SettingsLock() = default;
    ~SettingsLock();
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

    // Takes the folder's lock. Held: another live process has it (holder() says which);
    // Failed: the lock file cannot be made (reason() says why). Nothing is written unless taken.
    Result take(const QString& folder);
    qint64 holder() const { return m_holder; }
    QString reason() const { return m_reason; }

    static QString fileName() { return QStringLiteral("Kelvane.lock"); }

private:
    int m_fd = -1;
    QString m_path;
    qint64 m_holder = 0;
    QString m_reason;
};
