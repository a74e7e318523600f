#include "store/DataLogWriter.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

DataLogWriter::DataLogWriter(QObject* parent)
    : QObject(parent)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    m_syncThread = std::thread([this] { syncLoop(); });
}

DataLogWriter::~DataLogWriter()
{
    closeFile();
    {
        const std::lock_guard lock(m_syncMutex);
        m_syncStop = true;
    }
    m_syncWake.notify_one();
    m_syncThread.join();
}

QByteArray DataLogWriter::timeText(const QDateTime& local)
{
    // Qt's ISO form leaves the offset out of local times and writes "Z" for UTC.
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return QLocale::c().toString(local, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1()
        + (offset < 0 ? '-' : '+') + QByteArray::number(minutes / 60).rightJustified(2, '0') + ':'
        + QByteArray::number(minutes % 60).rightJustified(2, '0');
}

QString DataLogWriter::fileName(const QDateTime& local)
{
    return QStringLiteral("kelvane-") + QLocale::c().toString(local, QStringLiteral("yyyyMMdd-HHmmss"))
        + QStringLiteral(".csv");
}

QByteArray DataLogWriter::csvField(const QByteArray& text)
{
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n') && !text.contains('\r'))
        return text;
    QByteArray quoted = text;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

bool DataLogWriter::start(const QString& folder)
{
    stop();
    m_error.clear();
    m_folder = QDir(folder).absolutePath();
    if (!QDir().mkpath(m_folder)) {
        // mkpath gives no reason; asking the system for the folder does.
        const int error = ::mkdir(QFile::encodeName(m_folder).constData(), 0777) == 0 ? 0 : errno;
        fail(m_folder, error ? error : EACCES);
        return false;
    }
    m_logging = true;
    return openFile(m_clock());
}

void DataLogWriter::stop()
{
    closeFile();
    m_logging = false;
}

bool DataLogWriter::openFile(const QDateTime& now)
{
    // Never over an existing file: a name taken gives the next free second's name.
    QDateTime stamp = now;
    for (int tries = 0; tries < 3600; ++tries, stamp = stamp.addSecs(1)) {
        const QString path = m_folder + QLatin1Char('/') + fileName(stamp);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST)
            continue;
        m_path = path;
        if (fd < 0) {
            fail(path, errno);
            return false;
        }
        m_fd = fd;
        m_size = 0;
        m_fileDate = now.date();
        ++m_generation;
        {
            const std::lock_guard lock(m_syncMutex);
            m_syncFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            m_syncGeneration = m_generation;
        }
        if (!writeAll(QByteArray(Header) + '\n'))
            return false;
        emit fileStarted(path);
        return true;
    }
    fail(m_folder + QLatin1Char('/') + fileName(now), EEXIST);
    return false;
}

void DataLogWriter::closeFile()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
    {
        // The sync thread syncs and closes its duplicate at once.
        const std::lock_guard lock(m_syncMutex);
        if (m_syncFd >= 0)
            m_syncFinish.push_back(std::exchange(m_syncFd, -1));
    }
    m_syncWake.notify_one();
}

void DataLogWriter::fail(QString path, int error)
{
    closeFile();
    m_logging = false;
    m_error = tr("Logging stopped: %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
    emit failed(m_error);
}

bool DataLogWriter::writeAll(const QByteArray& bytes)
{
    // One write() for the whole row; a short write (a filling disk) is carried on until
    // the system says why it cannot take more.
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(m_path, errno);
            return false;
        }
        data += written;
        left -= written;
    }
    m_size += bytes.size();
    m_dirty = true;
    return true;
}

void DataLogWriter::writeRow(const QByteArray& voltage, const QByteArray& current, const QByteArray& dvm,
    const QByteArray& setVoltage, const QByteArray& setCurrent, const QByteArray& output)
{
    if (!m_logging)
        return;
    const QDateTime now = m_clock();
    if (m_fd >= 0 && now.date() != m_fileDate)
        closeFile();
    if (m_fd < 0 && !openFile(now))
        return;
    QByteArray row;
    row.reserve(128);
    row += timeText(now);
    for (const QByteArray* field : { &voltage, &current, &dvm, &setVoltage, &setCurrent, &output })
        row += ',' + csvField(*field);
    row += '\n';
    if (!writeAll(row))
        return;
    if (m_maxBytes > 0 && m_size >= m_maxBytes)
        closeFile();
}

void DataLogWriter::syncLoop()
{
    std::unique_lock lock(m_syncMutex);
    auto due = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        m_syncWake.wait_until(lock, due, [this] { return m_syncStop || !m_syncFinish.empty(); });
        const std::vector<int> finish = std::exchange(m_syncFinish, {});
        const bool stopping = m_syncStop;
        const bool periodic = std::chrono::steady_clock::now() >= due;
        const int fd = m_syncFd;
        const quint64 generation = m_syncGeneration;
        // The descriptors are this thread's to close, so they stay valid without the lock.
        lock.unlock();
        for (const int closed : finish) {
            ::fsync(closed);
            ::close(closed);
        }
        int error = 0;
        if (periodic && fd >= 0) {
            // A file removed while logging takes writes without complaint; it is noticed here.
            struct stat info;
            if (::fstat(fd, &info) == 0 && info.st_nlink == 0)
                error = ENOENT;
            else if (m_dirty.exchange(false) && ::fsync(fd) != 0 && errno != EINVAL)
                error = errno;
        }
        if (error)
            QMetaObject::invokeMethod(this, [this, generation, error] { syncFailed(generation, error); }, Qt::QueuedConnection);
        lock.lock();
        if (periodic)
            due = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        if (stopping && m_syncFinish.empty()) {
            if (m_syncFd >= 0) {
                ::fsync(m_syncFd);
                ::close(std::exchange(m_syncFd, -1));
            }
            return;
        }
    }
}

void DataLogWriter::syncFailed(quint64 generation, int error)
{
    if (generation == m_generation && m_fd >= 0)
        fail(m_path, error);
}
