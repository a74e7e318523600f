// CPU per exchange of Kelvane against a polling script a user would write with pyvisa-py,
// each on its own timed line, and how busy each keeps the line.
//
//   bench_peer [seconds] [rounds] [38400|9600] [offscreen|xvfb] [kelvane|script] [floor] [together]
//              [program=DIR]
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
// "together" measures the contenders at the same time instead of in turns, each on its own
// line: a busy moment of this machine then falls on all of them alike, and the median of
// the rounds' own Kelvane/script ratios is printed besides the ratio of the medians.
//
// "floor" adds a third contender, the least any polling program does: a plain loop that
// writes each query, waits for the reply in ppoll(), reads it and converts it, with no
// event loop and no window. Its ratio to the script is the floor of Kelvane's on the
// machine at hand; what Kelvane spends above it is its event loop and window.
//
// "serve" only runs the instrument and prints its terminal, then the lines it received
// each second: for profilers (perf, strace -c, valgrind) run by hand on the program. Given
// a folder, it also makes a program folder there that names the terminal.
#include "bench/TimedLine.h"
#include "tests/support/XServer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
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

// The floor contender, run as "bench_peer floor-loop <terminal> <baud>" in a process of its own.
int floorLoop(const QString& device, int baud)
{
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        std::perror("floor: open");
        return 1;
    }
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    const speed_t speed = baud == 9600 ? B9600 : B38400;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    tcsetattr(fd, TCSANOW, &tio);
    static const char* const queries[] = {"MEAS:VOLT?\n", "MEAS:CURR?\n", "MEAS:DVM?\n"};
    [[maybe_unused]] double readings[3] = {};
    char reply[256];
    for (;;) {
        for (int k = 0; k < 3; ++k) {
            if (::write(fd, queries[k], std::strlen(queries[k])) < 0)
                return 1;
            size_t n = 0;
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                const timespec timeout{5, 0};
                if (ppoll(&p, 1, &timeout, nullptr) <= 0)
                    return 1;
                const ssize_t got = ::read(fd, reply + n, sizeof reply - 1 - n);
                if (got <= 0)
                    return 1;
                n += size_t(got);
                reply[n] = 0;
                if (std::memchr(reply, '\n', n) || n == sizeof reply - 1)
                    break;
            }
            readings[k] = std::strtod(reply, nullptr);
        }
    }
}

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

enum class Contender { Kelvane, Script, Floor };

const char* nameOf(Contender who)
{
    return who == Contender::Kelvane ? "Kelvane" : who == Contender::Floor ? "floor" : "script";
}

// One contender on a timed line of its own: started, measured over a window, ended.
class Contestant {
public:
    Contestant(Contender who, int baud, const QString& display)
        : m_who(who)
        , m_instrument(baud)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (who == Contender::Kelvane) {
            if (!makeProgramFolder(m_dir.path(), m_instrument.path(), baud)) {
                std::fprintf(stderr, "no program folder (is the program built in %s?)\n", qPrintable(g_programDir));
                return;
            }
            // Qt warns on every start without a runtime folder (root's shells often have none).
            if (!env.contains(QStringLiteral("XDG_RUNTIME_DIR"))) {
                const QString runtime = QDir(m_dir.path()).filePath(QStringLiteral("runtime"));
                QDir().mkpath(runtime);
                QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            }
            if (display.isEmpty()) {
                env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            } else {
                env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
                env.insert(QStringLiteral("DISPLAY"), display);
            }
            m_process.setProcessEnvironment(env);
            m_process.setProgram(QDir(m_dir.path()).filePath(QStringLiteral("kelvane")));
        } else if (who == Contender::Floor) {
            m_process.setProgram(QCoreApplication::applicationFilePath());
            m_process.setArguments({QStringLiteral("floor-loop"), m_instrument.path(), QString::number(baud)});
        } else {
            m_process.setProgram(python());
            m_process.setArguments({QStringLiteral("-c"), QString::fromLatin1(Script), m_instrument.path(), QString::number(baud)});
        }
        // Ends with the benchmark, also when it is interrupted.
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start();
        m_started = m_process.waitForStarted(10000);
    }
    ~Contestant()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Polling is under way: the instrument has had 20 lines (given up after 30 s).
    bool waitUntilPolling()
    {
        const qint64 startWait = nowNs();
        while (m_started && m_instrument.lines() < 20 && nowNs() - startWait < 30'000'000'000LL
            && m_process.state() == QProcess::Running)
            sleepMs(20);
        if (m_started && m_instrument.lines() >= 20)
            return true;
        std::fprintf(stderr, "%s: fewer than 20 lines received\n", nameOf(m_who));
        return false;
    }
    void begin()
    {
        m_lines0 = m_instrument.lines();
        m_busy0 = m_instrument.busyNs();
        m_wall0 = nowNs();
        m_cpu0 = processCpu(m_process.processId());
    }
    Round end() const
    {
        Round r;
        const qint64 lines1 = m_instrument.lines(), busy1 = m_instrument.busyNs(), wall1 = nowNs();
        const double cpu1 = processCpu(m_process.processId());
        const qint64 exchanges = lines1 - m_lines0;
        if (exchanges > 0 && m_cpu0 >= 0 && cpu1 >= 0) {
            r.ok = true;
            r.busy = double(busy1 - m_busy0) / double(wall1 - m_wall0);
            r.cpuPerExchange = (cpu1 - m_cpu0) / double(exchanges) * 1e6;
            r.perSecond = double(exchanges) * 1e9 / double(wall1 - m_wall0);
        }
        return r;
    }

private:
    Contender m_who;
    TimedInstrument m_instrument;
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_started = false;
    qint64 m_lines0 = 0, m_busy0 = 0, m_wall0 = 0;
    double m_cpu0 = -1;
};

// The contenders, each on its own line, measured over the same window: alone (one
// contender), or side by side, so that a busy moment of the machine falls on all alike.
std::vector<Round> measure(const std::vector<Contender>& who, int baud, const QString& display, int seconds)
{
    std::vector<std::unique_ptr<Contestant>> running;
    for (const Contender c : who)
        running.push_back(std::make_unique<Contestant>(c, baud, c == Contender::Kelvane ? display : QString()));
    bool polling = true;
    for (const auto& c : running)
        polling = c->waitUntilPolling() && polling;
    std::vector<Round> rounds(who.size());
    if (!polling)
        return rounds;
    sleepMs(2000);
    for (const auto& c : running)
        c->begin();
    sleepMs(seconds * 1000);
    for (size_t k = 0; k < running.size(); ++k)
        rounds[k] = running[k]->end();
    return rounds;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The medians of the rounds that measured something, as a round of their own.
Round medians(const std::vector<Round>& rounds)
{
    std::vector<double> busy, cpu, rate;
    for (const Round& r : rounds)
        if (r.ok) {
            busy.push_back(r.busy);
            cpu.push_back(r.cpuPerExchange);
            rate.push_back(r.perSecond);
        }
    return {!cpu.empty(), median(busy), median(cpu), median(rate)};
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
    if (args.value(0) == QLatin1String("floor-loop"))
        return floorLoop(args.value(1), args.value(2).toInt());

    int seconds = 10, rounds = 3;
    std::vector<int> bauds;
    QStringList platforms;
    bool withKelvane = true, withScript = true, withFloor = false, together = false;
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
        else if (a == QLatin1String("floor"))
            withFloor = true;
        else if (a == QLatin1String("together"))
            together = true;
        else if (a.toInt() >= 1200)
            bauds.push_back(a.toInt());
        else if (a.toInt() > 0)
            (numbers++ == 0 ? seconds : rounds) = a.toInt();
    }
    if (bauds.empty())
        bauds = {38400, 9600};
    if (platforms.isEmpty())
        platforms = {QStringLiteral("offscreen"), QStringLiteral("xvfb")};
    std::vector<Contender> contenders;
    if (withKelvane)
        contenders.push_back(Contender::Kelvane);
    if (withScript)
        contenders.push_back(Contender::Script);
    if (withFloor)
        contenders.push_back(Contender::Floor);
    if (contenders.empty())
        return 0;
    // Where each contender stands in the list, if it runs.
    const auto place = [&](Contender c) -> std::optional<size_t> {
        const auto it = std::find(contenders.begin(), contenders.end(), c);
        return it == contenders.end() ? std::nullopt : std::optional<size_t>(size_t(it - contenders.begin()));
    };
    const std::optional<size_t> kelvane = place(Contender::Kelvane), script = place(Contender::Script),
                                floor = place(Contender::Floor);

    for (const QString& platform : std::as_const(platforms)) {
        XServer x;
        if (platform == QLatin1String("xvfb") && !x.start(QStringLiteral("1920x1080x24"))) {
            std::printf("Xvfb did not start\n");
            continue;
        }
        for (const int baud : bauds) {
            std::printf("\n%d baud, %s, %d s measured per round%s\n", baud, qPrintable(platform), seconds,
                together ? ", all at once" : ", in turns");
            std::vector<std::vector<Round>> results(contenders.size());
            std::vector<double> roundRatios; // Kelvane/script of each round, when measured at once
            for (int round = 0; round < rounds; ++round) {
                std::printf(" round %d\n", round + 1);
                if (together) {
                    const std::vector<Round> r = measure(contenders, baud, x.display(), seconds);
                    for (size_t k = 0; k < contenders.size(); ++k) {
                        results[k].push_back(r[k]);
                        printRound(nameOf(contenders[k]), r[k]);
                    }
                    if (kelvane && script && r[*kelvane].ok && r[*script].ok && r[*script].cpuPerExchange > 0)
                        roundRatios.push_back(r[*kelvane].cpuPerExchange / r[*script].cpuPerExchange);
                    continue;
                }
                // In turns, the first one changing from round to round, so a busy moment of
                // the machine falls on each alike.
                for (size_t n = 0; n < contenders.size(); ++n) {
                    const size_t k = (n + size_t(round)) % contenders.size();
                    results[k].push_back(measure({contenders[k]}, baud, x.display(), seconds).front());
                    printRound(nameOf(contenders[k]), results[k].back());
                }
            }
            std::printf(" medians\n");
            std::vector<Round> m;
            for (size_t k = 0; k < contenders.size(); ++k) {
                m.push_back(medians(results[k]));
                printRound(nameOf(contenders[k]), m[k]);
            }
            // A ratio only of figures measured: a contender that failed every round is no 0.00.
            const auto measured = [&](std::optional<size_t> k) { return k && m[*k].ok; };
            if (measured(kelvane) && measured(script) && m[*script].cpuPerExchange > 0) {
                std::printf("  ratio Kelvane/script: %.2f of the CPU per exchange; line busy %+.1f points\n",
                    m[*kelvane].cpuPerExchange / m[*script].cpuPerExchange, (m[*kelvane].busy - m[*script].busy) * 100);
                if (!roundRatios.empty())
                    std::printf("  ratio Kelvane/script in each round: median %.2f\n", median(roundRatios));
            }
            if (measured(floor) && measured(script) && m[*script].cpuPerExchange > 0)
                std::printf("  ratio floor/script:   %.2f (the least a polling program spends here)\n",
                    m[*floor].cpuPerExchange / m[*script].cpuPerExchange);
            std::fflush(stdout);
        }
    }
    return 0;
}
