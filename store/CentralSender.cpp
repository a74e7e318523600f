/*
 * Sends spooled runs to the central server on the worker thread. start() runs when the thread
 * starts: it creates the retry timer and tries at once. Each sendWaiting() lists the spool and
 * pushes its files in order, removing each one the server confirms and reporting the count after
 * each removal. A problem is reported only when its reason differs from the last one. The first
 * failed push ends the try, and the retry timer brings the next one.
 */
#include "store/CentralSender.h"

#include "store/CentralServer.h"
#include "store/RunSpool.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

CentralSender::CentralSender(const QString& connectionString, const QString& station, const QString& spoolFolder, int retryMs)
    : m_connectionString(connectionString)
    , m_station(station)
    , m_folder(spoolFolder)
    , m_retryMs(retryMs)
{
}

void CentralSender::start()
{
    // The timer is created here, not in the constructor, because start() runs in the worker
    // thread. The timer therefore belongs to that thread.
    m_timer = new QTimer(this);
    m_timer->setInterval(m_retryMs);
    connect(m_timer, &QTimer::timeout, this, &CentralSender::sendWaiting);
    m_timer->start();
    sendWaiting();
}

void CentralSender::stop()
{
    if (m_timer)
        m_timer->stop();
}

void CentralSender::sendWaiting()
{
    QStringList files = RunSpool::waiting(m_folder);
    // Reported even when the spool is empty, so the owner recounts on every try.
    emit waitingChanged(int(files.size()));
    if (files.isEmpty())
        return;
    // Read afresh each time: a corrected setting counts at once, and it is never kept
    // anywhere the user could see it.
    CentralServer server(m_connectionString);
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue; // gone meanwhile
        const std::optional<CentralRun> run = CentralRun::fromJson(file.readAll());
        file.close();
        QString reason;
        // A spool file that cannot be parsed is reported, but the loop goes on to the next file.
        if (!run) {
            reason = tr("the spool file %1 cannot be read").arg(QFileInfo(path).fileName());
        } else if (server.push(*run, &reason)) {
            RunSpool::remove(path);
            // Clearing the reason after a success means the same trouble later is reported again.
            m_lastReason.clear();
            files.removeOne(path);
            emit waitingChanged(int(files.size()));
            continue;
        }
        if (reason != m_lastReason) {
            m_lastReason = reason;
            emit problem(tr("Records server %1 did not take run %2 of station %3: %4. The run is kept and sent again every %5 s.")
                             .arg(server.label(), run ? run->tableName : QFileInfo(path).completeBaseName(),
                                  run ? run->station : m_station, reason)
                             .arg(m_retryMs / 1000));
        }
        // The next runs would meet the same trouble; they wait for the next try.
        if (run)
            break;
    }
}
