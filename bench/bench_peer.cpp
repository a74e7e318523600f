// CPU per exchange of Kelvane against a polling script a user would write with pyvisa-py,
// each on its own timed line, and how busy each keeps the line.
//
//   bench_peer [seconds] [rounds] [38400|9600] [offscreen|xvfb] [kelvane|script] [program=DIR]
//   bench_peer serve <baud> [program folder]
//
// The line: an instrument on a pseudo-terminal (run in this process, on a thread of its
// own) that answers each line after the time the line and its reply take at 10 bits a
// byte, and after nothing else. Line busy = that time summed over the exchanges, divided
// by the wall time.
//
// Kelvane: the built program, copied into a fresh program folder whose Config.dat names
// the pseudo-terminal and the baud rate; started offscreen, and under Xvfb. The script:
// python3 with pyvisa-py querying the three measurements in turn for ever. Counting:
// once the instrument has received 20 lines, 2 s more, then [seconds] (default 10)
// measured; CPU is user + system time of the whole process from /proc/<pid>/stat.
// [rounds] (default 3) rounds of each, in turns; the medians are compared. program=DIR
// takes the program and its data files from another build's program folder (an older
// build, to compare).
//
// "serve" only runs the instrument and prints its terminal, then the lines it received
// each second: for profilers (perf, strace -c, valgrind) run by hand on the program. Given
// a folder, it also makes a program folder there that names the terminal.
#include "core/TMainState.h"
#include "settings/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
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
#include <csignal>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

qint64 nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void sleepMs(int ms) { QThread::msleep(ulong(ms)); }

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
double processCpu(qint64 pid)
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

const char* const Script = R"(import sys
import pyvisa
rm = pyvisa.ResourceManager("@py")
inst = rm.open_resource("ASRL" + sys.argv[1] + "::INSTR", baud_rate=int(sys.argv[2]),
                        read_termination="\n", write_termination="\n", timeout=5000)
readings = [0.0, 0.0, 0.0]
while True:
    for k, query in enumerate(("MEAS:VOLT?", "MEAS:CURR?", "MEAS:DVM?")):
        readings[k] = float(inst.query(query))
)";

QString python()
{
    // The system's interpreter, where the packages were installed; not a user's own.
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

int baudIndex(int baud) { return baud == 38400 ? 3 : baud == 19200 ? 2 : baud == 4800 ? 0 : 1; }

// A program folder of its own: the program, its data files and a Config.dat naming the line.
QString g_programDir = QStringLiteral(KELVANE_PROGRAM_DIR);

bool makeProgramFolder(const QString& to, const QString& device, int baud)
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

struct Round {
    bool ok = false;
    double busy = 0;        // share of the wall time
    double cpuPerExchange = 0; // microseconds
    double perSecond = 0;
};

// An X server of our own for the runs "under Xvfb".
class XServer {
public:
    bool start()
    {
        for (int n = 91; n < 140; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            m_display = QStringLiteral(":%1").arg(n);
            m_process.start(QStringLiteral("Xvfb"), {m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                                                       QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            m_process.waitForStarted(10000);
            for (int k = 0; k < 200 && m_process.state() == QProcess::Running; ++k) {
                if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                    return true;
                sleepMs(50);
            }
            m_process.kill();
            m_process.waitForFinished();
        }
        return false;
    }
    ~XServer()
    {
        if (m_process.state() == QProcess::Running) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished();
        }
    }
    QString display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

Round measure(bool kelvane, int baud, const QString& display, int seconds)
{
    Round r;
    TimedInstrument instrument(baud);
    QTemporaryDir dir;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (kelvane) {
        if (!makeProgramFolder(dir.path(), instrument.path(), baud)) {
            std::fprintf(stderr, "no program folder (is the program built in %s?)\n", qPrintable(g_programDir));
            return r;
        }
        if (display.isEmpty()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), display);
        }
        process.setProcessEnvironment(env);
        process.setProgram(QDir(dir.path()).filePath(QStringLiteral("kelvane")));
    } else {
        process.setProgram(python());
        process.setArguments({QStringLiteral("-c"), QString::fromLatin1(Script), instrument.path(), QString::number(baud)});
    }
    // Ends with the benchmark, also when it is interrupted.
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(10000))
        return r;
    const qint64 pid = process.processId();

    const qint64 startWait = nowNs();
    while (instrument.lines() < 20 && nowNs() - startWait < 30'000'000'000LL && process.state() == QProcess::Running)
        sleepMs(20);
    if (instrument.lines() >= 20) {
        sleepMs(2000);
        const qint64 lines0 = instrument.lines(), busy0 = instrument.busyNs(), wall0 = nowNs();
        const double cpu0 = processCpu(pid);
        sleepMs(seconds * 1000);
        const qint64 lines1 = instrument.lines(), busy1 = instrument.busyNs(), wall1 = nowNs();
        const double cpu1 = processCpu(pid);
        const qint64 exchanges = lines1 - lines0;
        if (exchanges > 0 && cpu0 >= 0 && cpu1 >= 0) {
            r.ok = true;
            r.busy = double(busy1 - busy0) / double(wall1 - wall0);
            r.cpuPerExchange = (cpu1 - cpu0) / double(exchanges) * 1e6;
            r.perSecond = double(exchanges) * 1e9 / double(wall1 - wall0);
        }
    } else {
        std::fprintf(stderr, "%s: fewer than 20 lines received\n", kelvane ? "kelvane" : "script");
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    return r;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Medians {
    double busy = 0, cpu = 0, rate = 0;
};

Medians medians(const std::vector<Round>& rounds)
{
    std::vector<double> busy, cpu, rate;
    for (const Round& r : rounds)
        if (r.ok) {
            busy.push_back(r.busy);
            cpu.push_back(r.cpuPerExchange);
            rate.push_back(r.perSecond);
        }
    return {median(busy), median(cpu), median(rate)};
}

void printRound(const char* who, const Round& r)
{
    if (r.ok)
        std::printf("  %-8s line busy %5.1f %%  %6.1f us CPU per exchange  %6.1f exchanges/s\n", who, r.busy * 100,
            r.cpuPerExchange, r.perSecond);
    else
        std::printf("  %-8s failed\n", who);
    std::fflush(stdout);
}

int serve(int baud, const QString& folder)
{
    TimedInstrument instrument(baud);
    if (!folder.isEmpty() && !makeProgramFolder(folder, instrument.path(), baud))
        std::fprintf(stderr, "could not make the program folder %s\n", qPrintable(folder));
    std::printf("%s\n", qPrintable(instrument.path()));
    std::fflush(stdout);
    qint64 last = 0;
    for (;;) {
        sleepMs(1000);
        const qint64 now = instrument.lines();
        std::fprintf(stderr, "%lld lines (%lld in the last second)\n", (long long)now, (long long)(now - last));
        last = now;
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("serve"))
        return serve(args.value(1, QStringLiteral("38400")).toInt(), args.value(2));

    int seconds = 10, rounds = 3;
    std::vector<int> bauds;
    QStringList platforms;
    bool withKelvane = true, withScript = true;
    int numbers = 0;
    for (const QString& a : std::as_const(args)) {
        if (a.startsWith(QLatin1String("program=")))
            g_programDir = a.mid(8);
        else if (a == QLatin1String("offscreen") || a == QLatin1String("xvfb"))
            platforms << a;
        else if (a == QLatin1String("kelvane"))
            withScript = false;
        else if (a == QLatin1String("script"))
            withKelvane = false;
        else if (a.toInt() >= 1200)
            bauds.push_back(a.toInt());
        else if (a.toInt() > 0)
            (numbers++ == 0 ? seconds : rounds) = a.toInt();
    }
    if (bauds.empty())
        bauds = {38400, 9600};
    if (platforms.isEmpty())
        platforms = {QStringLiteral("offscreen"), QStringLiteral("xvfb")};

    for (const QString& platform : std::as_const(platforms)) {
        XServer x;
        if (platform == QLatin1String("xvfb") && !x.start()) {
            std::printf("Xvfb did not start\n");
            continue;
        }
        for (const int baud : bauds) {
            std::printf("\n%d baud, %s, %d s measured per round\n", baud, qPrintable(platform), seconds);
            std::vector<Round> kelvane, script;
            for (int round = 0; round < rounds; ++round) {
                std::printf(" round %d\n", round + 1);
                // In turns, the first one alternating, so a busy moment of the machine falls on both.
                for (int k = 0; k < 2; ++k) {
                    const bool kelvaneNow = (k == 0) == (round % 2 == 0);
                    if (kelvaneNow && withKelvane) {
                        kelvane.push_back(measure(true, baud, x.display(), seconds));
                        printRound("Kelvane", kelvane.back());
                    } else if (!kelvaneNow && withScript) {
                        script.push_back(measure(false, baud, {}, seconds));
                        printRound("script", script.back());
                    }
                }
            }
            const Medians mk = medians(kelvane), ms = medians(script);
            std::printf(" medians\n");
            if (withKelvane)
                std::printf("  %-8s line busy %5.1f %%  %6.1f us CPU per exchange  %6.1f exchanges/s\n", "Kelvane",
                    mk.busy * 100, mk.cpu, mk.rate);
            if (withScript)
                std::printf("  %-8s line busy %5.1f %%  %6.1f us CPU per exchange  %6.1f exchanges/s\n", "script",
                    ms.busy * 100, ms.cpu, ms.rate);
            if (withKelvane && withScript && ms.cpu > 0)
                std::printf("  ratio Kelvane/script: %.2f of the CPU per exchange; line busy %+.1f points\n",
                    mk.cpu / ms.cpu, (mk.busy - ms.busy) * 100);
            std::fflush(stdout);
        }
    }
    return 0;
}
