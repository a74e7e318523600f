// The SCPI server with the link against kelvane-sim --no-delay on a pseudo-terminal:
// queries per second with 8 socket clients querying as fast as replies come, the CPU time
// of a client query beside that of a polling exchange, the memory a client that writes
// 64 MiB of queries and reads nothing adds, and the open files after 50 clients drop
// mid-query.
//
//   bench_scpi [seconds]    (default 5 seconds of client queries)
#include "BenchClock.h"
#include "app/ErrorDisplay.h"
#include "app/PortFactory.h"
#include "app/TForm_Main.h"
#include "remote/ScpiServer.h"
#include "remote/ScpiServerConfig.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The main thread's CPU time: the link and the server run there, the clients do not.
double mainThreadCpu() { return cpuSecondsOf(CLOCK_THREAD_CPUTIME_ID); }

// Returns a blocking TCP socket connected to the given port on the loopback address, or -1 if the
// connection fails, in which case the socket is closed first.
int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads the resident set size in KiB from the "VmRSS:" line of /proc/self/status, or gives 0 if
// the file or the line is missing. For "VmRSS:\t  52340 kB", the text after the six-character
// prefix trims to "52340 kB", whose first field is 52340.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

int openFiles()
{
    // Each entry in /proc/self/fd is one open descriptor. System is added to Files so that links
    // to sockets and pipes, which are not regular files, are counted too.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

// A client keeping a few queries in flight, counting replies, until told to stop.
void queryingClient(quint16 port, const std::atomic<bool>& stop, std::atomic<long>& replies)
{
    // A client that cannot connect returns at once and adds no replies.
    const int fd = connectTo(port);
    if (fd < 0)
        return;
    // Each newline in the received bytes ends one reply and sends one new query, so four queries
    // stay in flight for the whole run.
    constexpr int InFlight = 4;
    const QByteArray query = "MEAS:VOLT?\n";
    for (int i = 0; i < InFlight; ++i)
        ::send(fd, query.constData(), size_t(query.size()), MSG_NOSIGNAL);
    char buffer[4096];
    // stop is checked only between receives, so a client notices it after its next reply arrives
    // or when the server closes the socket (n <= 0).
    while (!stop) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        // One receive may hold several replies or only part of one. Counting newlines counts whole
        // replies, however the bytes are split.
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] == '\n') {
                ++replies;
                ::send(fd, query.constData(), size_t(query.size()), MSG_NOSIGNAL);
            }
    }
    ::close(fd);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_NO_GLIB", "1"); // the event loop kelvane's main() chooses
    QApplication app(argc, argv);
    // At least one second; an argument that is not a number reads as 0 and becomes 1.
    const double seconds = argc > 1 ? qMax(1.0, QByteArray(argv[1]).toDouble()) : 5.0;
    setMessageHook([](const QString& text) { std::fprintf(stderr, "message: %s\n", qPrintable(text)); });

    QProcess sim;
    sim.start(QDir(QStringLiteral(KELVANE_PROGRAM_DIR)).filePath(QStringLiteral("kelvane-sim")),
        {QStringLiteral("--no-noise"), QStringLiteral("--no-delay")});
    // kelvane-sim prints the path of its pseudo-terminal as its first line, and the form's port is
    // set to that path.
    if (!sim.waitForReadyRead(10000)) {
        std::fprintf(stderr, "kelvane-sim did not start\n");
        return 1;
    }
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QTemporaryDir dir;
    // The form is built on this temporary folder, so the data files it reads are copied into it.
    for (const char* name : {"PowerType.dat", "CountryName.Txt", "English (United States)"})
        QFile::copy(QDir(QStringLiteral(KELVANE_PROGRAM_DIR)).filePath(QLatin1String(name)), dir.filePath(QLatin1String(name)));
    TForm_Main form(dir.path(), defaultPortFactory());
    form.state().setPortName(device);
    form.state().BaudIndex = 3;
    // The port is read back from the server afterwards, not fixed here.
    form.startScpiServer(ScpiServerConfig{true, QHostAddress(QHostAddress::LocalHost), 0, {}});
    if (!form.scpiServer()) {
        std::fprintf(stderr, "the server did not listen\n");
        return 1;
    }
    const quint16 port = form.scpiServer()->port();
    qint64 polls = 0, clientLines = 0;
    // The polling queries are told apart by their exact bytes. A client's "MEAS:VOLT?" differs in
    // case from the poll "Meas:Volt?", so it counts as a client line.
    QObject::connect(&form.link(), &PowerLink::lineWritten, [&](const QByteArray& line) {
        if (line == "Meas:Volt?\n" || line == "MEAS:CURR?\n" || line == "MEAS:DVM?\n")
            ++polls;
        else
            ++clientLines;
    });
    form.show();
    QElapsedTimer wait;
    wait.start();
    // Waits up to 10 s for the link to answer, then one more second before any measurement.
    while (!form.link().isAnswering() && wait.elapsed() < 10000)
        runFor(50);
    runFor(1000);

    // Polling alone.
    qint64 polls0 = polls;
    double cpu0 = mainThreadCpu();
    QElapsedTimer clock;
    clock.start();
    runFor(2000);
    // qMax keeps the division defined if no poll went out in the two seconds.
    const double pollCpu = (mainThreadCpu() - cpu0) / double(qMax<qint64>(1, polls - polls0));
    const double pollRate = double(polls - polls0) / (double(clock.nsecsElapsed()) / 1e9);

    // Eight clients querying as fast as replies come.
    std::atomic<bool> stop{false};
    std::atomic<long> replies{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i)
        clients.emplace_back(queryingClient, port, std::cref(stop), std::ref(replies));
    // Half a second lets all eight clients connect before the baseline is taken.
    runFor(500);
    polls0 = polls;
    const qint64 lines0 = clientLines;
    const long replies0 = replies;
    cpu0 = mainThreadCpu();
    clock.restart();
    runFor(int(seconds * 1000));
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = mainThreadCpu() - cpu0;
    const long answered = replies - replies0;
    const qint64 pollsDuring = polls - polls0;
    const qint64 linesDuring = clientLines - lines0;
    stop = true;
    runFor(200);
    for (std::thread& t : clients)
        t.join();
    // The polling share is taken out at its solo cost. For example, 1.0 s of CPU, 10,000 polls at
    // 20 us and 40,000 client lines give (1.0 - 0.2) / 40,000 = 20 us a query.
    const double clientCpu = (cpu - pollCpu * double(pollsDuring)) / double(qMax<qint64>(1, linesDuring));
    std::printf("8 clients for %.1f s: %ld replies = %.0f queries/s; polling %.0f lines/s (%.0f lines/s alone)\n", elapsed,
        answered, double(answered) / elapsed, double(pollsDuring) / elapsed, pollRate);
    // %+ prints the sign, so 25 us against 20 us shows +25 %.
    std::printf("CPU per polling exchange: %.1f us; per client query: %.1f us (%+.0f %%)\n", 1e6 * pollCpu,
        1e6 * clientCpu, 100.0 * (clientCpu / pollCpu - 1));

    // A client that writes 64 MiB of queries and reads nothing.
    runFor(500);
    const long rssBefore = residentKiB();
    std::atomic<long long> written{0};
    std::atomic<bool> flooding{true};
    const int flood = connectTo(port);
    // Sends blocks of 8192 × 6 = 49,152 bytes without blocking. When the socket buffer is full,
    // send fails and the thread sleeps 10 ms, so written counts only bytes the kernel accepted.
    std::thread flooder([&] {
        QByteArray block;
        for (int i = 0; i < 8192; ++i)
            block += "*IDN?\n";
        while (written < 64LL * 1024 * 1024 && flooding) {
            const ssize_t n = ::send(flood, block.constData(), size_t(block.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                written += n;
            else
                usleep(10000);
        }
    });
    // The event loop runs here, so the server reads the flood while it is being sent. The memory
    // is sampled before the flooder stops.
    runFor(5000);
    const long rssAfter = residentKiB();
    flooding = false;
    flooder.join();
    std::printf("client writing 64 MiB, reading nothing: %lld bytes taken by the system and the server in 5 s; "
                "resident %ld KiB before, %ld KiB after (%+ld KiB)\n",
        static_cast<long long>(written), rssBefore, rssAfter, rssAfter - rssBefore);
    ::close(flood);
    runFor(1000);

    // Fifty clients dropping mid-query.
    const int filesBefore = openFiles();
    // Each client sends 17 bytes, two queries, and closes after 2 ms. Half a second later, the
    // descriptor count and clientCount show what the server kept.
    for (int i = 0; i < 50; ++i) {
        const int fd = connectTo(port);
        ::send(fd, "*IDN?\nMEAS:VOLT?\n", 17, MSG_NOSIGNAL);
        runFor(2);
        ::close(fd);
    }
    runFor(1500);
    std::printf("open files before 50 clients dropped mid-query: %d, after: %d; clients left: %d\n", filesBefore,
        openFiles(), form.scpiServer()->clientCount());
    // The form is closed before the simulator it talks to is terminated.
    form.close();
    sim.terminate();
    sim.waitForFinished(5000);
    return 0;
}
