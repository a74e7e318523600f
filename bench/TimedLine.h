#pragma once
// The timed line of the benchmarks: an instrument on a pseudo-terminal (run in the
// benchmark's process, on a thread of its own) that answers each line after the time the
// line and its reply take at 10 bits a byte, and after nothing else; and a program folder
// of the built program whose Config.dat names that line.
#include "core/TMainState.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

inline qint64 nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline void sleepMs(int ms) { QThread::msleep(ulong(ms)); }

// The instrument: the supply's command table, each reply after its line time.
class TimedInstrument {
public:
    explicit TimedInstrument(int baud)
        : m_baud(baud)
    {
        termios raw{};
        cfmakeraw(&raw);
        char name[256] = {};
        if (openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
            std::perror("openpty");
            return;
        }
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        fcntl(m_master, F_SETFD, FD_CLOEXEC);
        fcntl(m_slave, F_SETFD, FD_CLOEXEC);
        m_path = QString::fromLocal8Bit(name);
        m_thread = std::thread([this] { serve(); });
    }
    ~TimedInstrument()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave); // held open so a client closing the terminal does not hang it up
    }

    QString path() const { return m_path; }
    qint64 lines() const { return m_lines.load(); }
    qint64 busyNs() const { return m_busyNs.load(); }

    static QByteArray replyTo(QByteArray line)
    {
        line = line.trimmed().toUpper();
        if (line == "*IDN?")
            return "KELVANE,L3250-SIM,000001,1.05\n";
        if (line == "OUTP?")
            return "0\n";
        if (line == "VOLT?")
            return "5.000\n";
        if (line == "CURR?")
            return "1.000\n";
        if (line == "MEAS:VOLT?")
            return "4.998\n";
        if (line == "MEAS:CURR?")
            return "0.4998\n";
        if (line == "MEAS:DVM?")
            return "3.701\n";
        return "0,No error\n";
    }

private:
    void serve()
    {
        // A reply goes when its line time is up, not up to the default 50 us of timer
        // slack later: the line has no delay but its own.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        QByteArray pending;
        qint64 lineFree = 0; // when the line is done with the last reply
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buf[512];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0) {
                if (n < 0 && errno != EAGAIN && errno != EIO)
                    break;
                if (n < 0 && errno == EIO)
                    sleepMs(5); // no client on the terminal
                continue;
            }
            const qint64 arrived = nowNs();
            pending.append(buf, n);
            qsizetype lf;
            while ((lf = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(lf + 1);
                pending.remove(0, lf + 1);
                ++m_lines;
                const QByteArray reply = replyTo(line);
                const qint64 lineNs = qint64(line.size() + reply.size()) * 10 * 1000000000 / m_baud;
                const qint64 due = std::max(arrived, lineFree) + lineNs;
                lineFree = due;
                timespec until{time_t(due / 1000000000), long(due % 1000000000)};
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
                }
                for (qsizetype done = 0; done < reply.size();) {
                    const ssize_t w = ::write(m_master, reply.constData() + done, size_t(reply.size() - done));
                    if (w > 0)
                        done += w;
                    else if (errno != EAGAIN && errno != EINTR)
                        break;
                }
                m_busyNs += lineNs;
            }
        }
    }

    int m_baud;
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_lines{0};
    std::atomic<qint64> m_busyNs{0};
    std::thread m_thread;
};

// User plus system time of the whole process, all its threads, in seconds.
inline double processCpu(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Fields 14 and 15 of the file; the list starts at field 3.
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

inline int baudIndex(int baud) { return baud == 38400 ? 3 : baud == 19200 ? 2 : baud == 4800 ? 0 : 1; }

// A program folder of its own: the program, its data files and a Config.dat naming the line.
QString g_programDir = QStringLiteral(KELVANE_PROGRAM_DIR);

inline bool makeProgramFolder(const QString& to, const QString& device, int baud)
{
    const QDir from(g_programDir);
    for (const char* name : {"kelvane", "PowerType.dat", "CountryName.Txt", "English (United States)"})
        if (!QFile::copy(from.filePath(QLatin1String(name)), QDir(to).filePath(QLatin1String(name))))
            return false;
    QFile::setPermissions(QDir(to).filePath(QStringLiteral("kelvane")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SettingsImage image;
    for (int k = 0; k < 10; ++k)
        image.FastKeyCaptions[k] = QStringLiteral("0V/0A");
    TMainState state;
    state.setPortName(device);
    state.BaudIndex = baudIndex(baud);
    copySettingsHeader(state, image);
    QSaveFile file(QDir(to).filePath(QStringLiteral("Config.dat")));
    return file.open(QIODevice::WriteOnly) && file.write(writeSettings(image, false)) > 0 && file.commit();
}

} // namespace
