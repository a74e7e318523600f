// A supply on the LAN: kelvane-sim on TCP against its terminal, the window on a TCP supply
// (lost and back, unreachable, a slow name lookup), and the LAN entry of the dialog.
#include "app/ErrorDisplay.h"
#include "app/TForm_Config.h"
#include "app/TForm_Main.h"
#include "link/HostLookup.h"
#include "core/CommandText.h"
#include "panel/Knob.h"
#include "panel/StepGrid.h"
#include "sequencers/StepTableModel.h"
#include "panel/SevenSegmentReadout.h"
#include "remote/ScpiServerConfig.h"
#include "settings/SettingsFile.h"
#include "support/ProgramFolder.h"
#include "support/SimProcess.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A loopback port nobody listens on: a connect there is refused.
quint16 refusedPort()
{
    // Listening on port 0 lets the system pick a free loopback port. The server closes on return,
    // so a connect there is refused as long as nothing else takes the port meanwhile.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// A loopback listener that never accepts and whose queue is full: a connect there hangs.
class HangingListener {
public:
    // Binds to port 0 on loopback and reads the chosen port back with getsockname. If bind, listen
    // or getsockname fails, the constructor returns with port 0 and no fillers.
    HangingListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // A backlog of 0 keeps the queue as short as the system allows, so a few filler
        // connections are enough to fill it.
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(m_fd, 0) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // Connections that fill the queue; later ones get no answer to their SYN.
        for (int i = 0; i < 4; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            // A non-blocking connect returns at once, whether or not the handshake has finished,
            // and its result is not needed.
            [[maybe_unused]] const int r = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            m_fillers.push_back(fd);
        }
    }
    // Closing the fillers and the listener releases the port when the test ends.
    ~HangingListener()
    {
        for (int fd : m_fillers)
            ::close(fd);
        ::close(m_fd);
    }
    // 0 when setup failed.
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    std::vector<int> m_fillers;
};

// Stands in for the resolver: knows some names, answers after a delay, counts what it was asked.
class ScriptedLookup : public HostLookup {
public:
    // Shared by reference between every lookup the form creates, so the counts add up over all of
    // them.
    struct Script {
        // Hosts that resolve; any other name fails.
        QMap<QString, QHostAddress> names;
        int delayMs = 0;
        // Incremented on each lookup call.
        int lookups = 0;
        // Incremented only when cancel stops an answer still pending.
        int cancels = 0;
    };
    // Keeps a reference, so the script must outlive every lookup. The tests declare it before the
    // form, and the form is destroyed first.
    explicit ScriptedLookup(Script& script)
        : m_script(script)
    {
        m_timer.setSingleShot(true);
        // When the delay ends, a known host gets its single address. Any other host gets failed
        // with "Host not found", the text the unreachable case expects in the status.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_script.names.contains(m_host))
                emit found({m_script.names.value(m_host)});
            else
                emit failed(QStringLiteral("Host not found"));
        });
    }
    void lookup(const QString& host) override
    {
        ++m_script.lookups;
        m_host = host;
        // A new lookup restarts the single-shot timer, so only the latest host gets an answer.
        m_timer.start(m_script.delayMs);
    }
    void cancel() override
    {
        // A cancel after the answer has come, or with no lookup pending, is not counted.
        if (m_timer.isActive())
            ++m_script.cancels;
        m_timer.stop();
    }

private:
    Script& m_script;
    QString m_host;
    QTimer m_timer;
};

// Lines the supply answered, one exchange at a time, up to the identification that follows
// each line (so a line without a reply shows as nothing before it).
class SupplyClient {
public:
    virtual ~SupplyClient() = default;
    virtual void send(const QByteArray& bytes) = 0;
    virtual QByteArray receive() = 0;
    // Sends the line followed by an identification query, then reads until as many "SIM" replies
    // have come as queries were sent, or until 10 s pass; a "*IDN?" line counts twice. For "VOLT
    // 6.000", which gets no reply, the result is the identification alone. The count relies on
    // each identification reply holding "SIM".
    QByteArray exchange(const QByteArray& line)
    {
        send(line + "\n*IDN?\n");
        const int idents = 1 + (line == "*IDN?" ? 1 : 0);
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (got.count("SIM") < idents && clock.elapsed() < 10000) {
            got += receive();
            // The short wait runs the event loop, which the TCP socket needs to receive data, and
            // keeps the loop from spinning.
            QTest::qWait(5);
        }
        return got;
    }
};

class TerminalClient : public SupplyClient {
public:
    // Opens the terminal non-blocking without making it the controlling terminal. Raw mode at
    // 115200 means no line editing or echo changes the bytes.
    explicit TerminalClient(const QString& path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios raw{};
        ::tcgetattr(m_fd, &raw);
        ::cfmakeraw(&raw);
        ::cfsetspeed(&raw, B115200);
        ::tcsetattr(m_fd, TCSANOW, &raw);
    }
    ~TerminalClient() override { ::close(m_fd); }
    void send(const QByteArray& bytes) override { [[maybe_unused]] const ssize_t n = ::write(m_fd, bytes.constData(), size_t(bytes.size())); }
    // A read with nothing pending returns -1, which gives an empty array.
    QByteArray receive() override
    {
        char buffer[512];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
    }

private:
    int m_fd = -1;
};

class NetworkClient : public SupplyClient {
public:
    explicit NetworkClient(const QString& address)
    {
        const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
        m_socket.connectToHost(address.left(colon), quint16(address.mid(colon + 1).toUInt()));
        m_socket.waitForConnected(10000);
    }
    // flush writes the bytes at once, without waiting for the event loop.
    void send(const QByteArray& bytes) override
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    QByteArray receive() override { return m_socket.readAll(); }

private:
    QTcpSocket m_socket;
};

// Whether this process holds a TCP socket to 127.0.0.1:port with Nagle's delay switched off.
// The socket is the link's own; it is found among the open files by its peer.
bool linkSocketHasNoDelay(quint16 port)
{
    // Each entry in /proc/self/fd is an open descriptor. getpeername fails on files and on
    // unconnected sockets, which are skipped. The first IPv4 socket whose peer port matches gives
    // the answer.
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : fds) {
        const int fd = name.toInt();
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sin_family != AF_INET
            || ntohs(peer.sin_port) != port)
            continue;
        int on = 0;
        socklen_t length = sizeof on;
        // A non-zero TCP_NODELAY value means Nagle's delay is off.
        return ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 && on != 0;
    }
    return false;
}

// Empty when the file cannot be opened.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits for the modal configuration dialog, lets act() work on it (and close it or not).
void answerDialog(std::function<void(TForm_Config*)> act)
{
    // Polls every 20 ms from the event loop. Once a TForm_Config is the active modal widget, the
    // timer stops, schedules its own deletion and runs act inside that dialog's exec. Call it
    // before the dialog is opened, since opening blocks.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto* dialog = qobject_cast<TForm_Config*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        act(dialog);
    });
    poll->start(20);
}

} // namespace

// Each test collects the program's messages in m_messages; cleanup replaces the hook afterwards.
class TestLan : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_messages.clear();
        setMessageHook([this](const QString& text) { m_messages << text; });
    }
    // Replaces the hook with an empty function after each test.
    void cleanup() { setMessageHook({}); }

    // The same lines get the same replies, byte for byte, on the terminal and on TCP.
    void simulatorAnswersAlikeOnTcp()
    {
        // Readings with the output off: with it on they move with the time the output takes to settle.
        static const QByteArray lines[] = {"*IDN?", "VOLT?", "Meas:Volt?", "Meas:CURR?", "Meas:DVM?",
            "VOLT 5.000;:SYST:ERR?", "VOLT 6.000", "VOLT?", "VOLT 99.000;:SYST:ERR?", "CURR 9.900;:SYST:ERR?",
            "FOO?", "VOLT abc;:SYST:ERR?", "SYST:SENS 1;:Syst:Err?", "OUTP 1;:SYST:ERR?", "OUTP?", "CURR?"};
        // Both simulators get the same options, so the link is the only difference left.
        QTemporaryDir logs;
        const QStringList common{QStringLiteral("--no-delay"), QStringLiteral("--dvm"), QStringLiteral("2.5")};
        SimProcess terminal(logs.filePath(QStringLiteral("pty.log")), common);
        SimProcess network(logs.filePath(QStringLiteral("tcp.log")), common + QStringList{QStringLiteral("--tcp"), QStringLiteral("0")});
        QVERIFY(terminal.device().startsWith(QLatin1String("/dev/")));
        QVERIFY2(network.device().startsWith(QLatin1String("127.0.0.1:")), qPrintable(network.device()));
        TerminalClient onTerminal(terminal.device());
        NetworkClient onNetwork(network.device());
        for (const QByteArray& line : lines) {
            // The terminal's reply is taken as the expected one and must hold at least one
            // identification.
            const QByteArray expected = onTerminal.exchange(line);
            QVERIFY2(expected.count("SIM") >= 1, line.constData());
            // The TCP reply must match it byte for byte.
            QCOMPARE(onNetwork.exchange(line), expected);
        }
    }

    // One client at a time: a newer connection replaces the older one, which the supply
    // closes; a half line the older left behind is not joined to the newer's first line.
    void simulatorServesTheNewestClient()
    {
        // The simulator's log records every line it received; it is read at the end.
        QTemporaryDir logs;
        const QString log = logs.filePath(QStringLiteral("tcp.log"));
        SimProcess network(log, {QStringLiteral("--no-delay"), QStringLiteral("--tcp"), QStringLiteral("0")});
        QVERIFY2(network.device().startsWith(QLatin1String("127.0.0.1:")), qPrintable(network.device()));
        QTcpSocket older;
        older.connectToHost(QHostAddress::LocalHost, quint16(network.device().section(QLatin1Char(':'), 1).toUInt()));
        QVERIFY(older.waitForConnected(10000));
        // The first client is served and gets its identification reply before it writes half a
        // line.
        older.write("*IDN?\n");
        QTRY_VERIFY_WITH_TIMEOUT(older.bytesAvailable() > 0, 10000);
        older.readAll();
        // No newline, so the line stays unfinished in the simulator.
        older.write("VOLT 3.25");
        older.flush();
        // Lets the half line reach the simulator before the newer client connects.
        QTest::qWait(100);

        NetworkClient newer(network.device());
        QVERIFY(newer.exchange("VOLT?").contains("SIM"));
        // The simulator closes the older connection once the newer one is served.
        QTRY_COMPARE_WITH_TIMEOUT(older.state(), QAbstractSocket::UnconnectedState, 10000);
        const QByteArray reached = readFile(log);
        // The log ends with the older client's identification, then the newer client's two lines.
        // "3.25" appears nowhere, so the half line was dropped and not joined.
        QVERIFY2(reached.endsWith("*IDN?\nVOLT?\n*IDN?\n"), reached.constData());
        QVERIFY(!reached.contains("3.25"));
    }

    // The window on a supply on the LAN: identification first, polling, readings; the
    // supply gone (one message, the status says so) and back (the link starts over).
    void supplyOnTheLanLostAndBack()
    {
        // One log per simulator: 1.log for the first supply, 2.log for the one started after the
        // kill.
        QTemporaryDir logs;
        const QStringList options{QStringLiteral("--no-delay"), QStringLiteral("--dvm"), QStringLiteral("2.5")};
        auto supply = std::make_unique<SimProcess>(logs.filePath(QStringLiteral("1.log")),
            options + QStringList{QStringLiteral("--tcp"), QStringLiteral("0")});
        const QString address = supply->device();
        QVERIFY(address.startsWith(QLatin1String("127.0.0.1:")));
        ProgramFolder folder;
        // The config names the port LAN, and the ini file's Link/Address key holds where the
        // supply is.
        folder.writeConfig(QStringLiteral("LAN"));
        QSettings(folder.file(QStringLiteral("Kelvane.ini")), QSettings::IniFormat)
            .setValue(QStringLiteral("Link/Address"), address);

        TForm_Main form(folder.path());
        form.show();
        // The title names the address.
        QCOMPARE(form.windowTitle(), QStringLiteral("Kelvane - ") + address);
        QTRY_VERIFY_WITH_TIMEOUT(form.statusPanelText(0).contains(QLatin1String("Connected model:")), 15000);
        // The DVM display reaches the 2.5 given with --dvm.
        QTRY_COMPARE_WITH_TIMEOUT(form.iSevenSegmentAnalog_DVM->value(), 2.5, 10000);
        // The identification goes out first, then the output query.
        QVERIFY(readFile(logs.filePath(QStringLiteral("1.log"))).startsWith("*IDN?\nOUTP?\n"));
        // Lines go out at once: the link's socket has Nagle's delay off.
        QVERIFY(linkSocketHasNoDelay(quint16(address.section(QLatin1Char(':'), 1).toUInt())));
        // Polling has reached the voltage reading.
        QTRY_VERIFY(readFile(logs.filePath(QStringLiteral("1.log"))).contains("Meas:Volt?\n"));

        // Killing the simulator drops the link. The status then names the address and the voltage
        // knob is disabled.
        supply->kill();
        QTRY_COMPARE_WITH_TIMEOUT(form.statusPanelText(0), QStringLiteral("Disconnected, retrying ") + address, 10000);
        QVERIFY(!form.iKnob_Voltage->isEnabled());
        // Tries go on a second apart; the first failure alone was told.
        const int attempts = form.link().openAttempts();
        QTRY_VERIFY_WITH_TIMEOUT(form.link().openAttempts() >= attempts + 2, 10000);
        // Only the first failure raised a message, and it names the address.
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages.first().contains(address), qPrintable(m_messages.first()));

        // A new simulator on the same port; its device must report the same address.
        supply = std::make_unique<SimProcess>(logs.filePath(QStringLiteral("2.log")),
            options + QStringList{QStringLiteral("--tcp"), address.section(QLatin1Char(':'), 1)});
        QCOMPARE(supply->device(), address);
        QTRY_VERIFY_WITH_TIMEOUT(form.statusPanelText(0).contains(QLatin1String("Connected model:")), 15000);
        // The link starts over, with identification first on the new supply.
        QVERIFY(readFile(logs.filePath(QStringLiteral("2.log"))).startsWith("*IDN?\n"));
        QVERIFY(form.iKnob_Voltage->isEnabled());
        // Coming back raises no further message.
        QCOMPARE(m_messages.size(), 1);
        form.close();
    }

    // A supply that cannot be reached: the status names it and why, one message, and a try
    // a second after each failed one, never two at once.
    void unreachableSupply_data()
    {
        // kind picks how the address is made; reason is the text the status must end with.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused") << "refused" << "Connection refused";
        QTest::newRow("unknown host") << "unknown" << "Host not found";
        QTest::newRow("connect hangs") << "hangs" << "Connection timed out";
        QTest::newRow("no address") << "none" << "The address is empty.";
        QTest::newRow("own SCPI server") << "own" << "this address is Kelvane's own SCPI server";
    }
    // Builds the address for the row and starts the form on it with scripted lookups. Then checks
    // the status, the single message and that retries come one after another.
    void unreachableSupply()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // Made for every row but used only by "hangs".
        HangingListener hanging;
        QString address;
        if (kind == QLatin1String("refused"))
            address = QStringLiteral("127.0.0.1:%1").arg(refusedPort());
        else if (kind == QLatin1String("unknown"))
            address = QStringLiteral("no-such-supply.invalid:5025");
        else if (kind == QLatin1String("hangs"))
            address = QStringLiteral("127.0.0.1:%1").arg(hanging.port());
        // Taken for every row. For "own", the address names this port and the form's own SCPI
        // server listens there.
        const quint16 ownPort = refusedPort();
        if (kind == QLatin1String("own"))
            address = QStringLiteral("127.0.0.1:%1").arg(ownPort);
        ProgramFolder folder;
        folder.writeConfig(QStringLiteral("LAN"));
        QSettings(folder.file(QStringLiteral("Kelvane.ini")), QSettings::IniFormat)
            .setValue(QStringLiteral("Link/Address"), address);
        ScriptedLookup::Script script;
        TForm_Main form(folder.path());
        // Every lookup the form makes is scripted. The script names no host, so any lookup fails
        // with "Host not found".
        form.setHostLookups([&script] { return std::make_unique<ScriptedLookup>(script); });
        if (kind == QLatin1String("own")) {
            ScpiServerConfig own;
            own.enabled = true;
            own.port = ownPort;
            // The server starts before show, so the first try already meets it.
            form.startScpiServer(own);
        }
        form.show();
        // With no address, the status and the message name LAN instead, as in "Not connected: LAN
        // (The address is empty.)".
        const QString shown = address.isEmpty() ? QStringLiteral("LAN") : address;
        const QString status = QStringLiteral("Not connected: %1 (%2)").arg(shown, reason);
        QTRY_COMPARE_WITH_TIMEOUT(form.statusPanelText(0), status, 15000);
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages.first().contains(shown) && m_messages.first().contains(reason), qPrintable(m_messages.first()));
        // The next try starts by itself, and only after this one ended.
        const int attempts = form.link().openAttempts();
        // Right after the failure no try is running, so the next one cannot overlap this one.
        QVERIFY(!form.link().isConnecting());
        // A later try starts with no user action.
        QTRY_VERIFY_WITH_TIMEOUT(form.link().openAttempts() > attempts, 5000);
        // A hanging try waits for its own time-out, so only the rows that fail at once are checked
        // for a second try within 5 s.
        if (kind != QLatin1String("hangs")) {
            QTRY_VERIFY_WITH_TIMEOUT(form.link().openAttempts() > attempts + 1, 5000);
            QCOMPARE(form.statusPanelText(0), status);
        }
        QCOMPARE(m_messages.size(), 1);
        // Only the host name of the "unknown" row goes to a lookup; address literals and an empty
        // address are not looked up.
        QCOMPARE(script.lookups > 0, kind == QLatin1String("unknown"));
        if (kind == QLatin1String("own")) // the server never saw the link as a client
            QCOMPARE(form.findChild<QLabel*>(QStringLiteral("Label_ScpiClients"))->text(), QStringLiteral("SCPI clients: 0"));
        form.close();
    }

    // A name lookup that takes seconds never holds the window up; closing during it ends
    // it at once.
    void slowLookupKeepsTheWindowResponsive()
    {
        // The address uses the name bench-supply, which only the script knows, answering after 2.5
        // s.
        QTemporaryDir logs;
        SimProcess supply(logs.filePath(QStringLiteral("sim.log")),
            {QStringLiteral("--no-delay"), QStringLiteral("--tcp"), QStringLiteral("0")});
        const QString port = supply.device().section(QLatin1Char(':'), 1);
        ProgramFolder folder;
        folder.writeConfig(QStringLiteral("LAN"));
        QSettings(folder.file(QStringLiteral("Kelvane.ini")), QSettings::IniFormat)
            .setValue(QStringLiteral("Link/Address"), QStringLiteral("bench-supply:") + port);
        ScriptedLookup::Script script;
        script.names.insert(QStringLiteral("bench-supply"), QHostAddress(QHostAddress::LocalHost));
        script.delayMs = 2500;
        TForm_Main form(folder.path());
        form.setHostLookups([&script] { return std::make_unique<ScriptedLookup>(script); });

        // A ticker every 10 ms records the longest gap between ticks. A blocked event loop would
        // show as a gap as long as the block.
        QElapsedTimer sinceTick;
        qint64 longestPause = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestPause = qMax(longestPause, sinceTick.restart());
        });
        form.show();
        // Timing starts once the link is connecting, so what is measured is the wait for the
        // lookup.
        QTRY_VERIFY_WITH_TIMEOUT(form.link().isConnecting(), 10000);
        sinceTick.start();
        ticker.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(form.statusPanelText(0).contains(QLatin1String("Connected model:")), 15000);
        ticker.stop();
        // One lookup for the whole connect.
        QCOMPARE(script.lookups, 1);
        // The lookup alone took 2.5 s; a window waiting for it would have paused as long.
        QVERIFY2(longestPause < 1000, qPrintable(QString::number(longestPause)));

        // Config opened while the name is being looked up: the lookup ends at once, unanswered.
        form.link().closePort();
        // Reopened after closing, so a fresh lookup starts.
        form.link().OpenLink();
        QTRY_VERIFY_WITH_TIMEOUT(form.link().isConnecting(), 10000);
        QElapsedTimer closing;
        closing.start();
        // Suspending during the lookup cancels it, and the call must return within 1 s.
        form.link().SuspendLink();
        QVERIFY(closing.elapsed() < 1000);
        QVERIFY(!form.link().isConnecting());
        // The cancel stopped a lookup that was still waiting.
        QCOMPARE(script.cancels, 1);
        // Longer than the 2.5 s delay: had the answer come anyway, the port would now be open.
        QTest::qWait(3000);
        QVERIFY(!form.link().isPortOpen());
        form.close();
    }

    // The dialog lists LAN last, shows the stored address, refuses addresses it cannot use
    // and stores a good one at once; Config.dat keeps LAN in its port field.
    void dialogStoresTheAddress_data()
    {
        // problem is the message expected for a refused address; it is empty for an accepted one.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("problem");
        QTest::newRow("empty") << "" << "The address is empty.";
        QTest::newRow("port 0") << "127.0.0.1:0" << "The port must be a number from 1 to 65535.";
        QTest::newRow("port too large") << "127.0.0.1:65536" << "The port must be a number from 1 to 65535.";
        QTest::newRow("no port after colon") << "127.0.0.1:" << "The port must be a number from 1 to 65535.";
        QTest::newRow("space") << "127.0.0.1 :5025" << "The address may not hold spaces.";
        QTest::newRow("IPv6 without brackets") << "::1:5025" << "An IPv6 address goes in brackets, as [fd00::5]:5025.";
        QTest::newRow("bracket not closed") << "[fd00::5:5025" << "The address has a [ without its ].";
        QTest::newRow("good") << "127.0.0.1:%1" << "";
    }
    // Runs the configuration dialog against a live simulator. It checks the list, the stored
    // address and the field's visibility, then types the row's address and saves. A refused
    // address must leave everything as it was; a good one must be stored and connect.
    void dialogStoresTheAddress()
    {
        QFETCH(QString, typed);
        QFETCH(QString, problem);
        QTemporaryDir logs;
        SimProcess supply(logs.filePath(QStringLiteral("sim.log")),
            {QStringLiteral("--no-delay"), QStringLiteral("--tcp"), QStringLiteral("0")});
        const QString port = supply.device().section(QLatin1Char(':'), 1);
        // The good row's %1 becomes the simulator's port.
        if (typed.contains(QLatin1String("%1")))
            typed = typed.arg(port);
        ProgramFolder folder;
        folder.writeConfig(QString());
        // The ini file starts with an address and two unrelated keys, and saving must keep both
        // keys.
        const QString ini = folder.file(QStringLiteral("Kelvane.ini"));
        {
            QSettings settings(ini, QSettings::IniFormat);
            settings.setValue(QStringLiteral("Link/Address"), QStringLiteral("10.1.2.3:7000"));
            settings.setValue(QStringLiteral("Link/Unknown"), QStringLiteral("kept"));
            settings.setValue(QStringLiteral("Other/Key"), QStringLiteral("kept too"));
        }
        TForm_Main form(folder.path());
        TForm_Config dialog(&form);
        // Giving the form this dialog makes tbConfigClick open it.
        form.setConfigDialog(&dialog);
        form.show();
        QStringList listed;
        QString shown;
        bool baudEnabled = true;
        bool fieldHiddenFirst = false;
        bool fieldShownForLan = false;
        bool refusedAndOpen = false;
        // Set before tbConfigClick, which blocks while the dialog runs.
        answerDialog([&](TForm_Config* d) {
            for (int i = 0; i < d->TeThemeComboBoxComm->count(); ++i)
                listed << d->TeThemeComboBoxComm->itemText(i);
            // isVisibleTo tells whether the field would show inside the dialog, whether or not the
            // dialog itself is on screen yet.
            fieldHiddenFirst = !d->Edit_Address->isVisibleTo(d);
            // Chooses LAN by typing it, in lower case, into the combo box.
            d->TeThemeComboBoxComm->setEditText(QStringLiteral("lan"));
            shown = d->Edit_Address->text();
            baudEnabled = d->TeThemeComboBoxRaudRate->isEnabled();
            fieldShownForLan = d->Edit_Address->isVisibleTo(d);
            d->Edit_Address->setText(typed);
            // For a refused address the dialog must still be showing after TeThemeButton2, and
            // TeThemeButton1 then ends it.
            d->TeThemeButton2->click();
            if (!problem.isEmpty()) {
                refusedAndOpen = d->isVisible();
                d->TeThemeButton1->click();
            }
        });
        form.tbConfigClick();
        // The last two entries are SIM, then LAN.
        QCOMPARE(listed.mid(listed.size() - 2), (QStringList{QStringLiteral("SIM"), QStringLiteral("LAN")}));
        QCOMPARE(shown, QStringLiteral("10.1.2.3:7000"));
        QVERIFY(fieldHiddenFirst);
        QVERIFY(fieldShownForLan);
        // The baud rate list is disabled once LAN is chosen.
        QVERIFY(!baudEnabled);
        const QSettings settings(ini, QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("Link/Unknown")).toString(), QStringLiteral("kept"));
        QCOMPARE(settings.value(QStringLiteral("Other/Key")).toString(), QStringLiteral("kept too"));
        // A refused address raises one message holding the problem, leaves the stored address as
        // it was and keeps the port empty.
        if (!problem.isEmpty()) {
            QVERIFY(refusedAndOpen);
            QCOMPARE(m_messages.size(), 1);
            QVERIFY2(m_messages.first().contains(problem), qPrintable(m_messages.first()));
            QCOMPARE(settings.value(QStringLiteral("Link/Address")).toString(), QStringLiteral("10.1.2.3:7000"));
            QCOMPARE(form.state().portName(), QString());
            return;
        }
        QCOMPARE(settings.value(QStringLiteral("Link/Address")).toString(), typed);
        // An accepted address makes the port LAN and connects, with identification first and the
        // address at the end of the title.
        QCOMPARE(form.state().portName(), QStringLiteral("LAN"));
        QTRY_VERIFY_WITH_TIMEOUT(form.statusPanelText(0).contains(QLatin1String("Connected model:")), 15000);
        QVERIFY(readFile(logs.filePath(QStringLiteral("sim.log"))).startsWith("*IDN?\n"));
        QVERIFY(form.windowTitle().endsWith(typed));
        // Closing writes Config.dat.
        form.close();
        const QByteArray config = readFile(folder.file(QStringLiteral("Config.dat")));
        // Bytes 4 to 14 hold "LAN" followed by eight zero bytes.
        QCOMPARE(config.mid(4, 11), QByteArray("LAN\0\0\0\0\0\0\0\0", 11));
    }

    // Two windows from one program folder, each with a settings folder of its own, on two
    // supplies: each sends its settings to its own supply only, records its GO/NG run in its
    // own Db, and the program folder stays as it was.
    void twoSuppliesSettingsAndRecordsApart()
    {
        QTemporaryDir work;
        ProgramFolder program;
        // Every entry of the program folder, hidden ones included, is listed now and compared
        // again at the end.
        const QStringList before = QDir(program.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        struct Bench {
            QString name;
            double volts;
            std::unique_ptr<SimProcess> supply;
            QString dir;
            std::unique_ptr<TForm_Main> form;
        };
        // Bench A sets 1.5, bench B 2.5, so each supply's log shows which settings reached it.
        Bench benches[2] = {{QStringLiteral("A"), 1.5, {}, {}, {}}, {QStringLiteral("B"), 2.5, {}, {}, {}}};
        for (Bench& b : benches) {
            b.supply = std::make_unique<SimProcess>(work.filePath(b.name + QStringLiteral(".log")),
                QStringList{QStringLiteral("--no-delay"), QStringLiteral("--tcp"), QStringLiteral("0")});
            b.dir = work.filePath(QStringLiteral("bench-") + b.name);
            QVERIFY(QDir().mkpath(b.dir + QStringLiteral("/Db")));
            // The build's config tool writes each bench's Config.dat with LAN as the port.
            QProcess::execute(QStringLiteral(KELVANE_BUILD_DIR "/data/kelvane-mkconfig"),
                {QDir(b.dir).filePath(QStringLiteral("Config.dat")), QStringLiteral("LAN")});
            QSettings(QDir(b.dir).filePath(QStringLiteral("Kelvane.ini")), QSettings::IniFormat)
                .setValue(QStringLiteral("Link/Address"), b.supply->device());
            // The second argument is the settings folder, and settingsDir must report it.
            b.form = std::make_unique<TForm_Main>(program.path(), b.dir);
            QCOMPARE(b.form->settingsDir(), b.dir);
            b.form->show();
        }
        for (Bench& b : benches) {
            TForm_Main& f = *b.form;
            QTRY_VERIFY_WITH_TIMEOUT(f.link().isAnswering() && f.iKnob_Voltage->isEnabled(), 15000);
            QCOMPARE(f.windowTitle(), QStringLiteral("Kelvane - ") + b.supply->device());
            StepGrid* grid = f.TeThemeStringGridGoNg;
            // Row 1 cells come from the list at index c-1: column 1 gets the bench's volts, 3 gets
            // "9", 4 gets "0" and 5 gets "0.3". Column 2 is not set.
            for (int c : {1, 3, 4, 5})
                grid->setCell(c, 1, QStringList{QString::number(b.volts), QString(), QStringLiteral("9"),
                                    QStringLiteral("0"), QStringLiteral("0.3")}.value(c - 1));
            // The run name; its record is expected as RunA.db or RunB.db in that bench's Db.
            f.TeThemeEdit2->setText(QStringLiteral("Run") + b.name);
            f.TeThemeButton_GoNGRun->click();
            QVERIFY(f.state().GoNgActive);
        }
        for (Bench& b : benches) {
            // Waits until each sequence has ended before looking at its Db.
            QTRY_VERIFY_WITH_TIMEOUT(!b.form->state().SequenceActive, 15000);
            QCOMPARE(QDir(b.dir + QStringLiteral("/Db")).entryList({QStringLiteral("*.db")}),
                QStringList{QStringLiteral("Run") + b.name + QStringLiteral(".db")});
        }
        for (const Bench& b : benches) {
            // Each log holds only its own bench's voltage command. VoltCommand(1.5), upper-cased
            // and trimmed, must be in A.log and not in B.log.
            const QByteArray log = readFile(work.filePath(b.name + QStringLiteral(".log")));
            for (const Bench& other : benches)
                QCOMPARE(log.contains(VoltCommand(other.volts).toUpper().trimmed()), &other == &b);
        }
        // The forms are destroyed before the comparison, so anything they write on closing is
        // included.
        for (Bench& b : benches)
            b.form.reset();
        QCOMPARE(QDir(program.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }

private:
    QStringList m_messages;
};

QTEST_MAIN(TestLan)
#include "tst_lan.moc"
