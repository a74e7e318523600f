/*
 * Records GO/NG runs for a central server through a spool folder and a worker thread. read() takes
 * the server and station from the ini file. The constructor counts the spool and starts a
 * CentralSender on its own thread. record() writes a run to the spool and queues a send. The
 * sender reports counts and problems back through signals, and recount() then reads the folder
 * afresh, emitting waitingChanged only when the number changes.
 */
#include "store/CentralRecords.h"

#include "store/CentralSender.h"
#include "store/RunSpool.h"

#include <QSettings>
#include <QSysInfo>
#include <QThread>

CentralRecords::Settings CentralRecords::read(const QString& iniPath)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    Settings settings;
    settings.server = ini.value(QStringLiteral("Records/Server")).toString().trimmed();
    settings.station = ini.value(QStringLiteral("Records/Station")).toString().trimmed();
    // An unset or blank station falls back to the host name.
    if (settings.station.isEmpty())
        settings.station = QSysInfo::machineHostName();
    return settings;
}

CentralRecords::CentralRecords(const Settings& settings, const QString& spoolFolder, int retryMs, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_folder(spoolFolder)
{
    m_waiting = int(RunSpool::waiting(m_folder).size());
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("CentralRecords"));
    m_sender = new CentralSender(settings.server, settings.station, spoolFolder, retryMs);
    m_sender->moveToThread(m_thread);
    // The sender has no parent, so it is deleted after its thread's loop has ended.
    connect(m_thread, &QThread::finished, m_sender, &QObject::deleteLater);
    connect(m_thread, &QThread::started, m_sender, &CentralSender::start);
    // The folder is counted afresh here rather than trusting the number sent, which a
    // run spooled since may have made stale.
    connect(m_sender, &CentralSender::waitingChanged, this, &CentralRecords::recount);
    connect(m_sender, &CentralSender::problem, this, &CentralRecords::problem);
    m_thread->start();
}

CentralRecords::~CentralRecords()
{
    // A try under way ends within its connect time-out; what it had not sent waits in the spool.
    QMetaObject::invokeMethod(m_sender, &CentralSender::stop, Qt::QueuedConnection);
    m_thread->quit();
    // Blocks until the worker thread has finished.
    m_thread->wait();
}

bool CentralRecords::record(CentralRun run, QString* problem)
{
    // The station always comes from the settings, whatever the caller put there.
    run.station = m_settings.station;
    if (!RunSpool::write(m_folder, run, problem))
        return false;
    // Counting here reports the new run at once, without waiting for the worker.
    recount();
    sendNow();
    return true;
}

void CentralRecords::recount()
{
    const int count = int(RunSpool::waiting(m_folder).size());
    if (count == m_waiting)
        return;
    m_waiting = count;
    emit waitingChanged(count);
}

void CentralRecords::sendNow() { QMetaObject::invokeMethod(m_sender, &CentralSender::sendWaiting, Qt::QueuedConnection); }
