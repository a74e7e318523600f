#include "app/SettingsLock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

SettingsLock::~SettingsLock()
{
    if (m_fd < 0)
        return;
    // Removed while still held, so no later instance ever locks a file that is gone.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
}

SettingsLock::Result SettingsLock::take(const QString& folder)
{
    m_path = QDir(folder).filePath(fileName());
    const QByteArray path = QFile::encodeName(m_path);
    // A holder that ends removes the file; one that opened it just before then must not keep
    // a lock on a file nobody else can see, so the lock counts only on the file still there.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            m_reason = QString::fromLocal8Bit(std::strerror(errno));
            return Result::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error != EWOULDBLOCK) {
                ::close(fd);
                m_reason = QString::fromLocal8Bit(std::strerror(error));
                return Result::Failed;
            }
            char text[32] = {};
            const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
            ::close(fd);
            m_holder = n > 0 ? QByteArray(text, int(n)).trimmed().toLongLong() : 0;
            return Result::Held;
        }
        struct stat opened {}, named {};
        if (::fstat(fd, &opened) == 0 && ::stat(path.constData(), &named) == 0 && opened.st_ino == named.st_ino
            && opened.st_dev == named.st_dev) {
            const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) != pid.size()) {
                m_reason = QString::fromLocal8Bit(std::strerror(errno));
                ::close(fd);
                return Result::Failed;
            }
            m_fd = fd;
            return Result::Taken;
        }
        ::close(fd);
    }
    m_reason = QStringLiteral("the lock file keeps changing");
    return Result::Failed;
}
