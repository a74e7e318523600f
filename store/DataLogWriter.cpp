/*
 * Writes the continuous CSV log with POSIX descriptors on the caller's thread, leaving fsync to a
 * second thread. Each opened file gets a duplicate descriptor handed under m_syncMutex to the sync
 * thread, which syncs the current file about once a second when rows were written since (m_dirty),
 * and syncs and closes duplicates that closeFile() queued. A sync failure comes back as a queued
 * call to syncFailed(), where the generation counter keeps it to the file still open. writeRow()
 * decides the midnight and size rollovers; any open, write or sync error goes through fail(),
 * which closes the file and stops logging.
 */
#include "store/DataLogWriter.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <ctime>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

DataLogWriter::DataLogWriter(QObject* parent)
    : QObject(parent)
{
    // The thread runs until the destructor sets m_syncStop.
    m_syncThread = std::thread([this] { syncLoop(); });
}

DataLogWriter::~DataLogWriter()
{
    // Closing first queues the current duplicate, so the sync thread syncs it before it returns.
    closeFile();
    {
        const std::lock_guard lock(m_syncMutex);
        m_syncStop = true;
    }
    m_syncWake.notify_one();
    // Waits until every queued file has been synced and closed.
    m_syncThread.join();
}

qint64 DataLogWriter::now() const
{
    if (m_clock)
        return m_clock().toMSecsSinceEpoch();
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Truncates: tv_sec 1000 with tv_nsec 999999999 gives 1000999 ms.
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

DataLogWriter::LocalTime DataLogWriter::localTime(qint64 msecsSinceEpoch)
{
    // The C library's local time, offset included: a row costs no zone look-up of Qt's and
    // no format to parse, which counted at a few rows per millisecond of the link's time.
    const qint64 msec = ((msecsSinceEpoch % 1000) + 1000) % 1000;
    const time_t seconds = time_t((msecsSinceEpoch - msec) / 1000);
    tm t {};
    localtime_r(&seconds, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, int(msec), int(t.tm_gmtoff)};
}

namespace {

// ASCII digits, whatever the locale.
void appendDigits(char*& out, int value, int width)
{
    // Fills from the right; value must be non-negative and fit width digits: 7 at width 2 gives
    // "07".
    for (int i = width - 1; i >= 0; --i, value /= 10)
        out[i] = char('0' + value % 10);
    out += width;
}

} // namespace

QByteArray DataLogWriter::timeText(const LocalTime& t)
{
    // Qt's ISO form leaves the offset out of local times and writes "Z" for UTC.
    char text[40];
    char* out = text;
    appendDigits(out, t.year, 4);
    *out++ = '-';
    appendDigits(out, t.month, 2);
    *out++ = '-';
    appendDigits(out, t.day, 2);
    *out++ = 'T';
    appendDigits(out, t.hour, 2);
    *out++ = ':';
    appendDigits(out, t.minute, 2);
    *out++ = ':';
    appendDigits(out, t.second, 2);
    *out++ = '.';
    appendDigits(out, t.msec, 3);
    *out++ = t.offsetSeconds < 0 ? '-' : '+';
    // Example: an offset of -19800 s gives '-' and 330 minutes, written "05:30".
    const int minutes = std::abs(t.offsetSeconds) / 60;
    appendDigits(out, minutes / 60, 2);
    *out++ = ':';
    appendDigits(out, minutes % 60, 2);
    return QByteArray(text, out - text);
}

QString DataLogWriter::fileName(const LocalTime& t)
{
    char text[40];
    char* out = text;
    // Prefix, date, dash and time make 23 characters, well within the buffer.
    for (const char c : {'k', 'e', 'l', 'v', 'a', 'n', 'e', '-'})
        *out++ = c;
    appendDigits(out, t.year, 4);
    appendDigits(out, t.month, 2);
    appendDigits(out, t.day, 2);
    *out++ = '-';
    appendDigits(out, t.hour, 2);
    appendDigits(out, t.minute, 2);
    appendDigits(out, t.second, 2);
    return QString::fromLatin1(text, out - text) + QStringLiteral(".csv");
}

QByteArray DataLogWriter::csvField(const QByteArray& text)
{
    // Quoting doubles inner quotes and wraps the field: a"b,c becomes "a""b,c".
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n') && !text.contains('\r'))
        return text;
    QByteArray quoted = text;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

bool DataLogWriter::start(const QString& folder)
{
    // A repeated start closes any file still open first.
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
    return openFile(now());
}

void DataLogWriter::stop()
{
    closeFile();
    m_logging = false;
}

bool DataLogWriter::openFile(qint64 msecsSinceEpoch)
{
    // Never over an existing file: a name taken gives the next free second's name.
    for (int tries = 0; tries < 3600; ++tries) {
        // A taken name for second S tries S+1, then S+2, up to 3600 seconds ahead.
        const QString path = m_folder + QLatin1Char('/') + fileName(localTime(msecsSinceEpoch + tries * 1000));
        // O_EXCL fails on an existing name, so a file made between tries is never overwritten.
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
        // The day comes from the requested moment, not from the name finally used.
        m_fileDay = localTime(msecsSinceEpoch).dayKey();
        ++m_generation;
        {
            const std::lock_guard lock(m_syncMutex);
            // The duplicate lets the sync thread fsync and close on its own after m_fd is closed;
            // if it cannot be made, m_syncFd is -1 and this file gets no periodic sync.
            m_syncFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            m_syncGeneration = m_generation;
        }
        // The header counts toward m_size like any row.
        if (!writeAll(QByteArray(Header) + '\n'))
            return false;
        emit fileStarted(path);
        return true;
    }
    fail(m_folder + QLatin1Char('/') + fileName(localTime(msecsSinceEpoch)), EEXIST);
    return false;
}

void DataLogWriter::closeFile()
{
    // With no file open this does nothing, so stop() and fail() may follow each other.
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
    // m_size counts only bytes the system took; a failed write has already stopped logging.
    m_size += bytes.size();
    // Tells the sync thread the next periodic tick has something to sync.
    m_dirty = true;
    return true;
}

void DataLogWriter::writeRow(const QByteArray& voltage, const QByteArray& current, const QByteArray& dvm,
    const QByteArray& setVoltage, const QByteArray& setCurrent, const QByteArray& output)
{
    if (!m_logging)
        return;
    const qint64 at = now();
    const LocalTime local = localTime(at);
    // The first row after local midnight closes the old file; the next line opens one named with
    // the new date.
    if (m_fd >= 0 && local.dayKey() != m_fileDay)
        closeFile();
    if (m_fd < 0 && !openFile(at))
        return;
    QByteArray row;
    row.reserve(128);
    row += timeText(local);
    for (const QByteArray* field : { &voltage, &current, &dvm, &setVoltage, &setCurrent, &output })
        row += ',' + csvField(*field);
    row += '\n';
    if (!writeAll(row))
        return;
    // Checked after the write, so a file may exceed the limit by part of one row; the next row
    // opens a new file.
    if (m_maxBytes > 0 && m_size >= m_maxBytes)
        closeFile();
}

void DataLogWriter::syncLoop()
{
    std::unique_lock lock(m_syncMutex);
    auto due = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        // Wakes on stop or queued files, otherwise at the due second.
        m_syncWake.wait_until(lock, due, [this] { return m_syncStop || !m_syncFinish.empty(); });
        const std::vector<int> finish = std::exchange(m_syncFinish, {});
        const bool stopping = m_syncStop;
        // A wake for closed files alone does not sync the current file.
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
            // st_nlink of 0 means the file no longer has a name in any folder.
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
        // Returns only once every queued file is done; the current duplicate is synced last.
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
    // A failure for a file already closed or replaced is dropped.
    if (generation == m_generation && m_fd >= 0)
        fail(m_path, error);
}
