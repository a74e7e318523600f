// Soak run: the main window polls kelvane-sim through the real serial port for a given
// time while the supply's faults (rejected lines, silence, split, doubled and garbage
// replies) change at random. Prints once a minute the resident memory, the points the
// trend plot holds, the poll rate, the re-sends, the stalls and the messages shown.
//
//   bench_soak [minutes] [seed] [trace] [kelvane-sim switches...]
//     minutes: default 60; seed: picks the fault schedule; trace: prints every line
//     written and read, timed; switches given: every phase uses those instead.
//
// The window opens its own pseudo-terminal; this program forwards its bytes to the
// kelvane-sim of the current phase, so the supply can change its faults without the
// program's port ever closing. A stall is a gap of more than StallSeconds between two
// readings while the supply answers (silent phases excluded): one re-send after the 5 s
// time-out is expected, anything longer is a fault. The supply's voltmeter input is fixed,
// so a voltmeter reading of anything else is a reply paired with the wrong query.
#include "app/ErrorDisplay.h"
#include "app/PortFactory.h"
#include "app/TForm_Main.h"
#include "core/CommandText.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr double StallSeconds = 6.0; // the 5 s re-send time plus a reply's time and slack
constexpr double DvmInput = 3.7;     // volts at the supply's voltmeter input
constexpr double Noise = 0.01;       // peak noise in phases that switch it on

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

// One kelvane-sim process with its switches, its terminal opened by us.
struct Supply {
    std::unique_ptr<QProcess> process;
    int fd = -1;
    QStringList switches;
    bool silent = false;

    ~Supply()
    {
        if (fd >= 0)
            ::close(fd);
        if (process && process->state() != QProcess::NotRunning) {
            process->terminate();
            process->waitForFinished(5000);
        }
    }
};

QStringList randomSwitches(QRandomGenerator& random, bool& silent)
{
    QStringList s;
    silent = random.bounded(8) == 0;
    if (silent)
        return {QStringLiteral("--silent")};
    if (random.bounded(3) == 0)
        s << QStringLiteral("--reject-every") << QString::number(3 + random.bounded(20));
    if (random.bounded(3) == 0)
        s << QStringLiteral("--split");
    if (random.bounded(3) == 0)
        s << QStringLiteral("--double");
    if (random.bounded(3) == 0)
        s << QStringLiteral("--garbage");
    if (random.bounded(2) == 0)
        s << QStringLiteral("--reject") << QString::number(1 + random.bounded(3));
    if (random.bounded(2) == 0)
        s << QStringLiteral("--noise") << QString::number(Noise);
    return s;
}

std::unique_ptr<Supply> startSupply(const QString& simPath, QStringList switches, bool silent)
{
    auto supply = std::make_unique<Supply>();
    supply->switches = switches;
    supply->silent = silent;
    supply->process = std::make_unique<QProcess>();
    supply->process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    supply->process->start(simPath, QStringList{QStringLiteral("--baud"), QStringLiteral("38400"), QStringLiteral("--dvm"),
                                      QString::number(DvmInput)} + switches);
    if (!supply->process->waitForReadyRead(10000))
        return nullptr;
    const QByteArray device = supply->process->readLine().trimmed();
    supply->fd = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (supply->fd < 0)
        return nullptr;
    // The supply times its replies by the terminal's rate, as the program sets its own.
    termios t{};
    cfmakeraw(&t);
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    tcsetattr(supply->fd, TCSANOW, &t);
    return supply;
}

void writeAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n > 0) {
            data += n;
            size -= n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return; // a full or gone terminal drops the bytes, as a line would
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double minutes = argc > 1 ? qMax(0.1, QByteArray(argv[1]).toDouble()) : 60.0;
    const quint32 seed = argc > 2 ? QByteArray(argv[2]).toUInt() : quint32(QDateTime::currentSecsSinceEpoch());
    QRandomGenerator random(seed);
    const QString simPath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kelvane-sim"));

    // The program's end of the line: a pseudo-terminal whose master we hold.
    int master = -1, slave = -1;
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
        std::perror("bench_soak: openpty");
        return 1;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    QTemporaryDir folder;
    const QDir from(QCoreApplication::applicationDirPath());
    for (const char* file : {"PowerType.dat", "CountryName.Txt", "English (United States)"})
        QFile::copy(from.filePath(QLatin1String(file)), QDir(folder.path()).filePath(QLatin1String(file)));

    qint64 messages = 0;
    std::map<QString, int> messageTexts;
    setMessageHook([&](const QString& text) {
        ++messages;
        ++messageTexts[text];
    });

    std::unique_ptr<Supply> supply;
    bool traceReplies = false;
    bool supplySilent = false;
    QElapsedTimer clock;
    clock.start();
    auto now = [&clock] { return double(clock.nsecsElapsed()) / 1e9; };

    // Forwarding: program -> current supply, current supply -> program.
    QSocketNotifier fromProgram(master, QSocketNotifier::Read);
    QObject::connect(&fromProgram, &QSocketNotifier::activated, [&] {
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0 && supply)
            writeAll(supply->fd, buf, n);
    });
    std::unique_ptr<QSocketNotifier> fromSupply;
    auto attach = [&](std::unique_ptr<Supply> next) {
        fromSupply.reset();
        supply = std::move(next);
        supplySilent = supply->silent;
        fromSupply = std::make_unique<QSocketNotifier>(supply->fd, QSocketNotifier::Read);
        QObject::connect(fromSupply.get(), &QSocketNotifier::activated, [&] {
            char buf[4096];
            const ssize_t n = ::read(supply->fd, buf, sizeof buf);
            if (n > 0) {
                writeAll(master, buf, n);
                if (traceReplies)
                    std::printf("  %.3f < %s\n", now(), QByteArray(buf, n).toPercentEncoding(" :;?*,.-").constData());
            }
        });
    };

    std::unique_ptr<Supply> first = startSupply(simPath, {}, false);
    if (!first) {
        std::fprintf(stderr, "bench_soak: kelvane-sim did not start (%s)\n", qPrintable(simPath));
        return 1;
    }
    attach(std::move(first));

    TForm_Main form(folder.path(), defaultPortFactory());
    form.state().setPortName(QString::fromLocal8Bit(name));
    form.state().BaudIndex = 3; // 38,400 baud: the most readings per second

    // Progress is a new reading on the trend plot; re-sends are the time-out's.
    double lastReading = 0, longestGap = 0, stallStart = -1;
    qint64 lastPoints = 0, resends = 0, stalls = 0, minuteDvmOff = 0;
    // Every reading puts one point on each channel of the trend plot.
    qint64 readings = 0, dvmOff = 0;
    auto pointsStored = [&readings](TForm_Main&) { return readings; };
    form.setPlotFeed([&](double, double, double, double dvm) {
        ++readings;
        if (qAbs(dvm - DvmInput) > 2 * Noise)
            ++dvmOff;
    });
    QObject::connect(&form.link(), &PowerLink::timedOut, [&resends] { ++resends; });
    bool trace = false;
    QStringList fixedSwitches;
    for (int i = 3; i < argc; ++i) {
        if (QByteArray(argv[i]) == "trace")
            trace = true;
        else
            fixedSwitches << QString::fromLocal8Bit(argv[i]);
    }
    if (trace) {
        QObject::connect(&form.link(), &PowerLink::lineWritten, [&](const QByteArray& line) {
            std::printf("  %.3f > %s\n", now(), line.toPercentEncoding(" :;?*,.-").constData());
        });
        traceReplies = true;
    }
    QTimer watch;
    watch.setInterval(100);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 points = pointsStored(form);
        const double t = now();
        if (points != lastPoints || supplySilent) {
            lastPoints = points;
            lastReading = t;
            stallStart = -1;
            return;
        }
        const double gap = t - lastReading;
        longestGap = qMax(longestGap, gap);
        if (gap > StallSeconds && stallStart < 0) {
            stallStart = lastReading;
            ++stalls;
            const TMainState& st = form.state();
            std::printf("  stall: no reading for %.1f s from %.1f s on (supply %s; queue %lld lines, head %s, "
                        "%lld bytes waiting, link %s)\n",
                gap, lastReading, qPrintable(supply->switches.join(QLatin1Char(' '))),
                static_cast<long long>(st.CommandQueue.size()),
                st.CommandQueue.isEmpty() ? "none" : st.CommandQueue.first().trimmed().constData(),
                static_cast<long long>(st.RxBuffer.size()), st.LinkSuspended ? "suspended" : "running");
            std::fflush(stdout);
        }
    });

    // Now and then a setting line, so rejected settings and the setup read-back are exercised.
    QTimer knob;
    knob.setInterval(7000);
    QObject::connect(&knob, &QTimer::timeout, [&] {
        form.link().append(VoltCommand(double(random.bounded(3000)) / 100.0));
        form.link().append(CurrCommand(double(random.bounded(500)) / 100.0));
    });

    // Fault phases of 20 to 90 s (silence at most 20 s), the supply swapped under the line.
    QTimer phase;
    phase.setSingleShot(true);
    qint64 phases = 0;
    auto nextPhase = [&] {
        bool silent = fixedSwitches.contains(QStringLiteral("--silent"));
        const QStringList switches = fixedSwitches.isEmpty() ? randomSwitches(random, silent) : fixedSwitches;
        std::unique_ptr<Supply> next = startSupply(simPath, switches, silent);
        if (!next) {
            std::fprintf(stderr, "bench_soak: kelvane-sim did not start for a new phase\n");
        } else {
            // The line in flight may be lost with the old supply (one re-send), and after
            // silence the link needs its time-out to notice: gaps count from the switch.
            lastReading = qMax(lastReading, now());
            attach(std::move(next));
            ++phases;
            std::printf("  %.0f s: faults now: %s\n", now(), switches.isEmpty() ? "none" : qPrintable(switches.join(QLatin1Char(' '))));
            std::fflush(stdout);
        }
        phase.start(silent ? 5000 + int(random.bounded(15000)) : 20000 + int(random.bounded(70000)));
    };
    QObject::connect(&phase, &QTimer::timeout, nextPhase);

    std::printf("soak: %.0f minutes, seed %u, kelvane-sim faults change every 20-90 s; stall = no reading for %.0f s "
                "while the supply answers\n",
        minutes, seed, StallSeconds);
    std::printf("%6s %9s %12s %9s %10s %8s %7s %9s %8s %9s  %s\n", "minute", "RSS (MB)", "points/chan", "B/reading",
        "readings/s", "re-sends", "stalls", "longest s", "DVM off", "messages", "faults now");
    std::fflush(stdout);

    form.show();
    watch.start();
    knob.start();
    phase.start(20000 + int(random.bounded(70000)));

    double baseRss = 0;
    qint64 basePoints = 0, minutePoints = 0;
    double minuteStart = 0, peakBytesPerPoint = 0;
    int minute = 0;
    QTimer report;
    report.setInterval(60000);
    QObject::connect(&report, &QTimer::timeout, [&] {
        ++minute;
        const double rss = residentMegabytes();
        const qint64 points = pointsStored(form);
        if (minute == 1) {
            baseRss = rss;
            basePoints = points;
        }
        const double perPoint
            = points > basePoints ? (rss - baseRss) * 1048576.0 / double(points - basePoints) : 0.0;
        if (minute > 1)
            peakBytesPerPoint = qMax(peakBytesPerPoint, perPoint);
        const double t = now();
        const double off = points > minutePoints ? 100.0 * double(dvmOff - minuteDvmOff) / double(points - minutePoints) : 0;
        std::printf("%6d %9.1f %12lld %9.1f %10.1f %8lld %7lld %9.1f %7.1f%% %9lld  %s\n", minute, rss,
            static_cast<long long>(points), perPoint, double(points - minutePoints) / (t - minuteStart),
            static_cast<long long>(resends), static_cast<long long>(stalls), longestGap, off,
            static_cast<long long>(messages), qPrintable(supply->switches.join(QLatin1Char(' '))));
        minuteDvmOff = dvmOff;
        std::fflush(stdout);
        minutePoints = points;
        minuteStart = t;
        if (double(minute) >= minutes)
            QCoreApplication::quit();
    });
    report.start();
    if (minutes < 1)
        QTimer::singleShot(int(minutes * 60000), &app, &QCoreApplication::quit);

    app.exec();

    std::printf("soak done after %.1f min: %lld fault phases, %lld points per channel, %lld re-sends, %lld stalls "
                "(longest gap %.1f s), voltmeter reading off its input in %.1f %% of readings, %lld messages, RSS %.1f MB (%.1f B per reading of all three channels since minute 1, "
                "at most %.1f)\n",
        now() / 60, static_cast<long long>(phases), static_cast<long long>(pointsStored(form)),
        static_cast<long long>(resends), static_cast<long long>(stalls), longestGap,
        readings ? 100.0 * double(dvmOff) / double(readings) : 0.0, static_cast<long long>(messages), residentMegabytes(),
        pointsStored(form) > basePoints ? (residentMegabytes() - baseRss) * 1048576.0 / double(pointsStored(form) - basePoints) : 0.0,
        peakBytesPerPoint);
    for (const auto& [text, count] : messageTexts)
        std::printf("  message x%d: %s\n", count, qPrintable(text));
    form.close();
    fromSupply.reset();
    supply.reset();
    ::close(master);
    ::close(slave);
    return stalls == 0 ? 0 : 1;
}
