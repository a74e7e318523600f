/*
 * Gives a test the master side of a raw pseudo-terminal, plus a symbolic link whose target can be
 * swapped. The constructor opens both ends in raw mode and makes the master non-blocking, so
 * readAvailable() drains it without stalling and write() retries when the buffer is full. Bytes
 * read collect in m_pending: readLine() splits them at line feeds, and readAvailable() hands them
 * all back. hangUp() closes both held ends. PortLink picks an unused /tmp name and changes its
 * target by renaming a fresh link over it.
 */
#include "support/PtyPair.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    // On failure both descriptors are set to -1, so isValid() reports false and the destructor
    // closes nothing.
    if (openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slavePath = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

QByteArray PtyPair::readAvailable(int timeoutMs, int minBytes)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        char buf[4096];
        for (;;) {
            // The inner loop stops at end of data or at an error such as EAGAIN, once the
            // non-blocking master is empty.
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                break;
            m_pending.append(buf, n);
        }
        // minBytes counts all pending bytes, including those a readLine left queued; a timeoutMs
        // of 0 returns after a single drain.
        if (m_pending.size() >= minBytes || clock.elapsed() >= timeoutMs)
            break;
        // Events run so the program under test can write, then poll waits up to 5 ms for new bytes
        // before the next drain.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd p{m_master, POLLIN, 0};
        ::poll(&p, 1, 5);
    }
    QByteArray out;
    out.swap(m_pending);
    return out;
}

QByteArray PtyPair::readLine(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qsizetype nl = m_pending.indexOf('\n');
        if (nl >= 0) {
            const QByteArray line = m_pending.left(nl + 1);
            m_pending.remove(0, nl + 1);
            return line;
        }
        const int left = timeoutMs - int(clock.elapsed());
        if (left <= 0)
            return {};
        const qsizetype had = m_pending.size();
        // readAvailable hands back everything pending; keep it queued here.
        m_pending = readAvailable(left, int(had) + 1);
        if (m_pending.size() == had)
            return {};
    }
}

void PtyPair::hangUp()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
}

PortLink::PortLink()
{
    for (;;) {
        // Four zero-padded hex digits after /tmp/kv, as in /tmp/kv00af, give a path of exactly 11
        // characters.
        m_path = QStringLiteral("/tmp/kv%1").arg(QRandomGenerator::global()->bounded(0x10000), 4, 16, QLatin1Char('0'));
        if (!QFileInfo(m_path).isSymLink() && !QFileInfo::exists(m_path))
            break;
    }
}

PortLink::~PortLink()
{
    QFile::remove(m_path);
}

bool PortLink::pointTo(const QString& device)
{
    // Made beside and renamed over, so the name never goes missing in between.
    const QString fresh = m_path + QStringLiteral(".new");
    QFile::remove(fresh);
    if (::symlink(QFile::encodeName(device).constData(), QFile::encodeName(fresh).constData()) != 0)
        return false;
    return ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(m_path).constData()) == 0;
}

void PtyPair::write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, bytes.size() - done);
        if (n < 0) {
            // EAGAIN means the master buffer is full, so it waits 1 ms for the other side to read.
            // Any other error drops the rest of the bytes.
            if (errno == EAGAIN) {
                QThread::msleep(1);
                continue;
            }
            return;
        }
        done += n;
    }
}
