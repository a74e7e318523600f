// A supply on the LAN: what retrying costs, how soon a returning supply is served, how
// long the window's event loop pauses while a name lookup takes seconds, and polling
// exchanges per second over TCP beside a pseudo-terminal.
//
//   bench_lan [seconds]    (default 5 seconds per figure)
//
// Every address is on this machine's loopback; the unknown and the slow host go through a
// lookup that stands in for the resolver.
#include "BenchClock.h"
#include "app/ErrorDisplay.h"
#include "app/TForm_Main.h"
#include "link/HostLookup.h"
#include "settings/LinkAddressFile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

bool copyDataFiles(const QString& to)
{
    const QDir from(QStringLiteral(KELVANE_PROGRAM_DIR));
    for (const char* name : {"PowerType.dat", "CountryName.Txt", "English (United States)"})
        QFile::copy(from.filePath(QLatin1String(name)), QDir(to).filePath(QLatin1String(name)));
    return QFile::exists(QDir(to).filePath(QStringLiteral("PowerType.dat")));
}

// kelvane-sim in its own process; port 0 takes a free one.
class Sim {
public:
    Sim(const QStringList& arguments)
    {
        m_process.start(QDir(QStringLiteral(KELVANE_PROGRAM_DIR)).filePath(QStringLiteral("kelvane-sim")),
            QStringList{QStringLiteral("--no-noise"), QStringLiteral("--no-delay")} + arguments);
        if (m_process.waitForReadyRead(10000))
            m_where = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }
    ~Sim() { stop(); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString where() const { return m_where; }

private:
    QProcess m_process;
    QString m_where;
};

// Answers after a delay; names it does not know are not found.
class StandInLookup : public HostLookup {
public:
    StandInLookup(int delayMs, QHostAddress answer)
        : m_answer(answer)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(delayMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_answer.isNull())
                emit failed(QStringLiteral("Host not found"));
            else
                emit found({m_answer});
        });
    }
    void lookup(const QString&) override { m_timer.start(); }
    void cancel() override { m_timer.stop(); }

private:
    QHostAddress m_answer;
    QTimer m_timer;
};

// A window on the given port ("LAN" with address, or a device path).
struct Window {
    QTemporaryDir dir;
    std::unique_ptr<TForm_Main> form;
    qint64 written = 0;
    QElapsedTimer lastLine;

    Window(const QString& port, const QString& address, int lookupDelayMs = 0, QHostAddress lookupAnswer = {})
    {
        copyDataFiles(dir.path());
        writeLinkAddress(QDir(dir.path()).filePath(QStringLiteral("Kelvane.ini")), address);
        form = std::make_unique<TForm_Main>(dir.path());
        form->setHostLookups([lookupDelayMs, lookupAnswer] {
            return std::make_unique<StandInLookup>(lookupDelayMs, lookupAnswer);
        });
        form->state().setPortName(port);
        form->state().BaudIndex = 3;
        QObject::connect(&form->link(), &PowerLink::lineWritten, [this] {
            ++written;
            lastLine.start();
        });
        form->show();
    }
    ~Window() { form->close(); }
};

double cpuShareWhile(double seconds)
{
    runFor(1500); // past the opening's wait
    const double cpu = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    runFor(int(seconds * 1000));
    return 100.0 * (cpuSeconds() - cpu) / (double(clock.nsecsElapsed()) / 1e9);
}

quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

double exchangesPerSecond(const QString& port, const QString& address, double seconds)
{
    Window w(port, address);
    QElapsedTimer wait;
    wait.start();
    while (w.written == 0 && wait.elapsed() < 10000)
        runFor(50);
    runFor(1000);
    const qint64 first = w.written;
    QElapsedTimer clock;
    clock.start();
    runFor(int(seconds * 1000));
    return double(w.written - first) / (double(clock.nsecsElapsed()) / 1e9);
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 5.0;
    setMessageHook([](const QString&) {}); // the messages are counted by the tests, not here

    {
        Window w(QStringLiteral("LAN"), QStringLiteral("127.0.0.1:%1").arg(freePort()));
        std::printf("CPU while retrying a refused port:      %5.2f %% of one core\n", cpuShareWhile(seconds));
    }
    {
        Window w(QStringLiteral("LAN"), QStringLiteral("no-such-supply:5025"));
        std::printf("CPU while retrying an unknown host:     %5.2f %% of one core\n", cpuShareWhile(seconds));
    }
    {
        Sim supply({QStringLiteral("--tcp"), QStringLiteral("0")});
        Window w(QStringLiteral("LAN"), supply.where());
        runFor(2500);
        supply.stop();
        std::printf("CPU while retrying a lost supply:       %5.2f %% of one core\n", cpuShareWhile(seconds));

        // Back on the same port: the time to the first line written to it.
        const qint64 before = w.written;
        QElapsedTimer back;
        back.start();
        Sim again({QStringLiteral("--tcp"), supply.where().section(QLatin1Char(':'), 1)});
        while (w.written == before && back.elapsed() < 20000)
            runFor(5);
        std::printf("Supply back to its first line:          %5.2f s\n", double(back.elapsed()) / 1000.0);
    }
    {
        Sim supply({QStringLiteral("--tcp"), QStringLiteral("0")});
        Window w(QStringLiteral("LAN"), QStringLiteral("slow-supply:") + supply.where().section(QLatin1Char(':'), 1),
            3000, QHostAddress(QHostAddress::LocalHost));
        QElapsedTimer sinceTick;
        qint64 longest = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { longest = qMax(longest, sinceTick.restart()); });
        sinceTick.start();
        ticker.start(5);
        QElapsedTimer wait;
        wait.start();
        while (w.written == 0 && wait.elapsed() < 20000)
            runFor(5);
        ticker.stop();
        std::printf("Longest event-loop pause, 3 s lookup:   %5.3f s (first line after %.2f s)\n",
            double(longest) / 1000.0, double(wait.elapsed()) / 1000.0);
    }
    {
        Sim network({QStringLiteral("--tcp"), QStringLiteral("0")});
        Sim terminal({});
        const double tcp = exchangesPerSecond(QStringLiteral("LAN"), network.where(), seconds);
        const double pty = exchangesPerSecond(terminal.where(), QString(), seconds);
        std::printf("Polling exchanges per second, TCP:      %7.0f\n", tcp);
        std::printf("Polling exchanges per second, terminal: %7.0f\n", pty);
    }
    return 0;
}
