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
#include "bench/TimedLine.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/prctl.h>
#include <vector>

namespace {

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
