#pragma once
#include <QObject>
#include <QString>

class QTimer;

// Sends the spooled runs to the central records server, oldest first, one transaction a
// run; a file goes only when the server confirmed its commit. Lives on a worker thread:
// every try blocks only that thread. Tries at start, whenever asked, and every
// retry interval while runs wait.
class CentralSender : public QObject {
    Q_OBJECT
public:
    CentralSender(const QString& connectionString, const QString& station, const QString& spoolFolder, int retryMs);

public slots:
    // Starts the retry timer (on the worker thread) and sends what waits.
    void start();
    void sendWaiting();
    void stop();

signals:
    // The number of runs in the spool the server has not confirmed.
    void waitingChanged(int count);
    // One message per kind of trouble, again when libpq's reason changes.
    void problem(const QString& message);

private:
    QString m_connectionString;
    QString m_station;
    QString m_folder;
    int m_retryMs;
    QTimer* m_timer = nullptr;
    QString m_lastReason;
};
