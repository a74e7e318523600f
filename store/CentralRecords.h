#pragma once
#include "store/CentralRun.h"

#include <QObject>
#include <QString>

class CentralSender;
class QThread;

// Central records of one station: [Records] of Kelvane.ini names the server and the
// station. A recorded run is written to the spool at once and sent on a worker thread;
// the caller never waits for the server.
class CentralRecords : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString server;  // a libpq connection string; empty: central records are off
        QString station; // the host name when not set
    };
    // [Records] of the ini file at iniPath.
    static Settings read(const QString& iniPath);

    static constexpr int RetryMs = 30000;

    CentralRecords(const Settings& settings, const QString& spoolFolder, int retryMs = RetryMs, QObject* parent = nullptr);
    ~CentralRecords() override;

    QString station() const { return m_settings.station; }
    QString server() const { return m_settings.server; }
    // The runs in the spool that the server has not confirmed, as last counted.
    int waiting() const { return m_waiting; }

    // Spools run (its station filled in) and asks the worker to send it. False with the
    // cause when the spool file could not be written.
    bool record(CentralRun run, QString* problem);
    // Sends what waits now rather than at the next retry.
    void sendNow();

signals:
    void waitingChanged(int count);
    void problem(const QString& message);

private:
    void recount();

    Settings m_settings;
    QString m_folder;
    QThread* m_thread = nullptr;
    CentralSender* m_sender = nullptr;
    int m_waiting = 0;
};
