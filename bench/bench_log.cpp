// What the data log costs: CPU per exchange of Kelvane with --log against Kelvane without,
// the two running side by side, each on its own timed line.
//
//   bench_log [seconds] [rounds] [baud] [control]     (defaults 8, 3, 38400)
//
// The line is bench_peer's (bench/TimedLine.h). Each round starts both programs, offscreen,
// in turns (which one first alternates from round to round), waits until each line has
// carried 20 lines and 2 s more, then samples every second for [seconds]: the CPU time of
// all threads of each process and the exchanges of each line. Per second, the CPU per
// exchange of the logging program divided by that of the other is one ratio; the median
// of all ratios of all rounds is the figure. Both programs' resident memory at the
// first and the last second shows whether the log grows with the rows written. "control" runs
// the same without --log for both, to show how far the ratio strays on this machine.
#include "bench/TimedLine.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <vector>

namespace {

// CPU time of the whole process, every thread it has had, in seconds (nanoseconds apart).
double cpuSeconds(qint64 pid)
{
    clockid_t clock;
    timespec ts{};
    if (clock_getcpuclockid(pid_t(pid), &clock) != 0 || clock_gettime(clock, &ts) != 0)
        return processCpu(pid);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Resident memory in kB.
qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

qint64 folderBytes(const QString& folder)
{
    qint64 bytes = 0;
    if (folder.isEmpty())
        return 0;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files))
        bytes += file.size();
    return bytes;
}

// One program on its own line.
struct Runner {
    TimedInstrument line;
    QTemporaryDir dir;
    QProcess process;
    QString logFolder;
    qint64 pid = 0;
    double cpu = 0;
    qint64 lines = 0;

    Runner(int baud, bool log)
        : line(baud)
    {
        if (log)
            logFolder = QDir(dir.path()).filePath(QStringLiteral("Log"));
    }

    bool start(int baud)
    {
        if (!makeProgramFolder(dir.path(), line.path(), baud)) {
            std::fprintf(stderr, "no program folder (is the program built in %s?)\n", qPrintable(g_programDir));
            return false;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProgram(QDir(dir.path()).filePath(QStringLiteral("kelvane")));
        if (!logFolder.isEmpty())
            process.setArguments({QStringLiteral("--log"), logFolder});
        // Ends with the benchmark, also when it is interrupted.
        process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start();
        if (!process.waitForStarted(10000))
            return false;
        pid = process.processId();
        return true;
    }
    bool polling() const { return line.lines() >= 20; }
    void sample()
    {
        cpu = cpuSeconds(pid);
        lines = line.lines();
    }
    ~Runner()
    {
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    const QStringList args = app.arguments().mid(1);
    const int seconds = args.value(0, QStringLiteral("8")).toInt();
    const int rounds = args.value(1, QStringLiteral("3")).toInt();
    const int baud = args.value(2, QStringLiteral("38400")).toInt();
    const bool control = args.contains(QStringLiteral("control"));
    std::printf("%d baud, offscreen, %d rounds of %d s, both programs at once%s\n", baud, rounds, seconds,
        control ? "; control: neither logs" : "");

    std::vector<double> ratios;
    std::vector<double> withLog, without;
    for (int round = 0; round < rounds; ++round) {
        std::printf(" round %d (%s first)\n", round + 1, round % 2 == 0 ? "--log" : "no log");
        std::fflush(stdout);
        auto logging = std::make_unique<Runner>(baud, !control);
        auto plain = std::make_unique<Runner>(baud, false);
        Runner* first = round % 2 == 0 ? logging.get() : plain.get();
        Runner* second = first == logging.get() ? plain.get() : logging.get();
        if (!first->start(baud) || !second->start(baud))
            return 1;
        const qint64 startWait = nowNs();
        while (!(logging->polling() && plain->polling()) && nowNs() - startWait < 30'000'000'000LL)
            sleepMs(20);
        if (!(logging->polling() && plain->polling())) {
            std::printf("  a program did not poll within 30 s\n");
            return 1;
        }
        sleepMs(2000);
        logging->sample();
        plain->sample();
        const qint64 rss0 = residentKb(logging->pid), plainRss0 = residentKb(plain->pid);
        const qint64 bytes0 = folderBytes(logging->logFolder);
        qint64 rss1 = rss0, plainRss1 = plainRss0;
        std::vector<double> roundRatios;
        double logCpu = 0, plainCpu = 0;
        qint64 logExchanges = 0, plainExchanges = 0;
        qint64 tick = nowNs();
        for (int s = 0; s < seconds; ++s) {
            tick += 1'000'000'000;
            const timespec until{time_t(tick / 1000000000), long(tick % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
            }
            const double logCpu0 = logging->cpu, plainCpu0 = plain->cpu;
            const qint64 logLines0 = logging->lines, plainLines0 = plain->lines;
            logging->sample();
            plain->sample();
            const qint64 le = logging->lines - logLines0, pe = plain->lines - plainLines0;
            if (le > 0 && pe > 0 && plain->cpu > plainCpu0) {
                const double ratio = ((logging->cpu - logCpu0) / double(le)) / ((plain->cpu - plainCpu0) / double(pe));
                roundRatios.push_back(ratio);
                ratios.push_back(ratio);
            }
            logCpu += logging->cpu - logCpu0;
            plainCpu += plain->cpu - plainCpu0;
            logExchanges += le;
            plainExchanges += pe;
            rss1 = residentKb(logging->pid);
            plainRss1 = residentKb(plain->pid);
        }
        const double logUs = logExchanges ? logCpu / double(logExchanges) * 1e6 : 0;
        const double plainUs = plainExchanges ? plainCpu / double(plainExchanges) * 1e6 : 0;
        withLog.push_back(logUs);
        without.push_back(plainUs);
        std::printf("  --log   %6.1f us CPU per exchange  %6.1f exchanges/s  %lld kB written  resident %lld -> %lld kB\n",
            logUs, double(logExchanges) / seconds, (long long)(folderBytes(logging->logFolder) - bytes0) / 1000,
            (long long)rss0, (long long)rss1);
        // The trend keeps every reading, so both grow alike; the log's own share is the difference.
        std::printf("  no log  %6.1f us CPU per exchange  %6.1f exchanges/s                  resident %lld -> %lld kB\n", plainUs,
            double(plainExchanges) / seconds, (long long)plainRss0, (long long)plainRss1);
        std::printf("  median of this round's per-second ratios: %.3f\n", median(roundRatios));
        std::fflush(stdout);
    }
    const double m = median(ratios);
    std::printf(" medians: --log %.1f us, no log %.1f us CPU per exchange\n", median(withLog), median(without));
    std::printf(" median of %zu per-second ratios (--log / no log): %.3f, that is %+.1f %% CPU per exchange (goal: under +10 %%)\n",
        ratios.size(), m, (m - 1) * 100);
    return 0;
}
