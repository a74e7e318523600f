// The SCPI socket server with the real link: kelvane-sim on a pseudo-terminal (its log
// shows what reached the instrument) or a scripted instrument on a PtyPair, plain sockets
// and pyvisa-py as clients.
#include "app/CommandLine.h"
#include "app/ErrorDisplay.h"
#include "app/TForm_Main.h"
#include "panel/Knob.h"
#include "panel/SevenSegmentReadout.h"
#include "panel/StepGrid.h"
#include "panel/ToggleSwitch.h"
#include "remote/ScpiServer.h"
#include "remote/ScpiServerConfig.h"
#include "sequencers/StepTableModel.h"
#include "support/ProgramFolder.h"
#include "support/PtyPair.h"
#include "support/QuietInstrument.h"
#include "support/SimProcess.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using Lines = QList<QByteArray>;

namespace {

const QByteArray Idn = QByteArrayLiteral("KELVANE,L3250-SIM,0001,1.0");

QString portNameFor(const QString& device)
{
    return device.size() <= 11 ? device : QDir(QStringLiteral("/dev")).relativeFilePath(device);
}

// The polling lines, as the link writes them.
bool isPoll(const QByteArray& line)
{
    return line == "Meas:Volt?" || line == "MEAS:CURR?" || line == "MEAS:DVM?";
}

int openFiles()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

// TCP sockets of this process that listen.
int listeningSockets()
{
    QSet<QString> inodes;
    for (const QString& name : {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
        QFile table(name);
        if (!table.open(QIODevice::ReadOnly))
            continue;
        table.readLine();
        while (!table.atEnd()) {
            const QStringList f = QString::fromLatin1(table.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (f.size() > 9 && f[3] == QLatin1String("0A"))
                inodes << f[9];
        }
    }
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("socket:\\[(\\d+)\\]")).match(target);
        if (m.hasMatch() && inodes.contains(m.captured(1)))
            ++count;
    }
    return count;
}

// A script's socket: lines out, reply lines in.
struct Client {
    QTcpSocket socket;
    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    }
    void send(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    // The next reply line without its LF; empty when none came in time.
    QByteArray reply(int ms = 10000)
    {
        if (!QTest::qWaitFor([&] { return socket.canReadLine() || socket.state() != QAbstractSocket::ConnectedState; }, ms))
            return {};
        return socket.canReadLine() ? socket.readLine().chopped(1) : QByteArray();
    }
};

// An instrument on a pseudo-terminal that answers every line by naming it (queries the
// link asks get readings), so that each reply shows which query it belongs to. Lines in
// `silentFor` get no answer. Runs until `done` holds, serving the link meanwhile.
struct NamingInstrument {
    PtyPair pty;
    Lines received;
    Lines silentFor;
    bool serve(const std::function<bool()>& done, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms)
                return false;
            QByteArray line = pty.readLine(50);
            if (line.isEmpty())
                continue;
            line.chop(1);
            received << line;
            if (silentFor.contains(line))
                continue;
            static const QHash<QByteArray, QByteArray> answers{{"*IDN?", Idn}, {"OUTP?", "0"}, {"VOLT?", "5.000"},
                {"CURR?", "0.500"}, {"Meas:Volt?", "5.000"}, {"MEAS:CURR?", "0.100"}, {"MEAS:DVM?", "3.700"}};
            pty.write(answers.value(line, line) + '\n');
        }
        return true;
    }
};

} // namespace

class TestScpiServer : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // The rows of one test share its window and supply; each row has a client of its own.
        if (m_fixtureFor != QLatin1String(QTest::currentTestFunction())) {
            m_form.reset();
            m_folder.reset();
            m_sim.reset();
            m_fixtureFor = QLatin1String(QTest::currentTestFunction());
        }
        m_messages.clear();
        setMessageHook([this](const QString& text) { m_messages << text; });
    }
    void cleanup() { setMessageHook({}); }
    void cleanupTestCase()
    {
        m_form.reset();
        m_sim.reset();
    }

    void configuration_data();
    void configuration();
    void offByDefault();
    void lineCases_data();
    void lineCases();
    void panelFollows_data();
    void panelFollows();
    void noPort();
    void portPulled();
    void slowAnswerToASetting();
    void longTurnLetsThePollingThrough();
    void silence_data();
    void silence();
    void sequenceRunning();
    void tooManyClients();
    void overlongLine();
    void clientThatNeverReads();
    void slowReaderGetsEveryReply();
    void clientsLeavingMidQuery();
    void pyvisaClientsTakeTurns();

private:
    // The window on kelvane-sim, identified, its server on a free loopback port. The user's
    // limit is 10 V. False when the terminal's path does not fit the port name.
    bool panelOnSim(const QStringList& simArgs = {});
    TForm_Main& panelOn(const QString& portName);
    // The window on a scripted instrument, identified.
    bool panelOnInstrument(NamingInstrument& instrument);
    quint16 serverPort() const { return m_form->scpiServer()->port(); }
    // What reached the supply since `from` (a size of its log), polls left out.
    Lines instrumentLines(qint64 from) const;
    qint64 logSize() const { return QFileInfo(m_logDir.filePath(QStringLiteral("sim.log"))).size(); }
    void fillGoNg(const QList<QStringList>& rows);

    QStringList m_messages;
    QString m_fixtureFor;
    QTemporaryDir m_logDir;
    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<TForm_Main> m_form;
};

TForm_Main& TestScpiServer::panelOn(const QString& portName)
{
    m_form.reset();
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->writeConfig(portName);
    QFile ini(m_folder->file(QStringLiteral("Kelvane.ini")));
    if (ini.open(QIODevice::WriteOnly))
        ini.write("[Limits]\nMaxVoltage=10\n");
    ini.close();
    m_form = std::make_unique<TForm_Main>(m_folder->path());
    ScpiServerConfig config;
    config.enabled = true;
    config.port = 0; // a free one
    m_form->startScpiServer(config);
    m_form->show();
    return *m_form;
}

bool TestScpiServer::panelOnInstrument(NamingInstrument& instrument)
{
    if (!instrument.pty.isValid())
        return false;
    TForm_Main& f = panelOn(portNameFor(instrument.pty.slavePath()));
    return instrument.serve([&] { return f.link().isAnswering(); }, 15000);
}

bool TestScpiServer::panelOnSim(const QStringList& simArgs)
{
    if (m_sim && m_form)
        return m_form->link().isAnswering();
    QFile::remove(m_logDir.filePath(QStringLiteral("sim.log")));
    m_sim = std::make_unique<SimProcess>(m_logDir.filePath(QStringLiteral("sim.log")), QStringList{QStringLiteral("--no-delay")} + simArgs);
    const QString device = m_sim->device();
    if (!device.startsWith(QLatin1Char('/')) || portNameFor(device).toLocal8Bit().size() > 11)
        return false;
    TForm_Main& f = panelOn(portNameFor(device));
    // Identified, and the start-up queries answered.
    const bool up = QTest::qWaitFor([&] {
        return f.link().isAnswering() && f.iKnob_Voltage->isEnabled() && !f.state().CommandQueue.contains(QByteArrayLiteral("CURR?\n"));
    }, 15000);
    if (!up)
        qWarning() << "not up:" << device << f.statusPanelText(0) << f.statusPanelText(1) << f.link().isAnswering()
                   << f.state().CommandQueue << m_messages;
    return up;
}

Lines TestScpiServer::instrumentLines(qint64 from) const
{
    QFile log(m_logDir.filePath(QStringLiteral("sim.log")));
    Lines lines;
    if (!log.open(QIODevice::ReadOnly) || !log.seek(from))
        return lines;
    for (const QByteArray& line : log.readAll().split('\n'))
        if (!line.isEmpty() && !isPoll(line))
            lines << line;
    return lines;
}

void TestScpiServer::fillGoNg(const QList<QStringList>& rows)
{
    StepTableModel* table = m_form->TeThemeStringGridGoNg->stepTable();
    while (table->stepCount() < rows.size())
        table->appendStep();
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].isNull())
                m_form->TeThemeStringGridGoNg->setCell(c + 1, r + 1, rows[r][c]);
}

// ---- Turning the server on ----

void TestScpiServer::configuration_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("problem");
    const QStringList none{QStringLiteral("kelvane")};
    QTest::newRow("nothing asked") << QByteArray() << none << false << "127.0.0.1" << 5025 << false;
    QTest::newRow("ini enables") << QByteArray("[ScpiServer]\nEnabled=true\n") << none << true << "127.0.0.1" << 5025 << false;
    QTest::newRow("ini port and address")
        << QByteArray("[Other]\nKey=1\n[ScpiServer]\nEnabled=true\nPort=6001\nAddress=0.0.0.0\n") << none << true
        << "0.0.0.0" << 6001 << false;
    QTest::newRow("ini off") << QByteArray("[ScpiServer]\nEnabled=false\nPort=6001\n") << none << false << "127.0.0.1"
                             << 6001 << false;
    QTest::newRow("option") << QByteArray() << QStringList{"kelvane", "--scpi-server"} << true << "127.0.0.1" << 5025 << false;
    QTest::newRow("option wins over ini")
        << QByteArray("[ScpiServer]\nEnabled=false\nPort=6001\nAddress=0.0.0.0\n")
        << QStringList{"kelvane", "--scpi-server=7002"} << true << "127.0.0.1" << 7002 << false;
    QTest::newRow("option's port unreadable") << QByteArray() << QStringList{"kelvane", "--scpi-server=70000"} << false
                                              << "127.0.0.1" << 5025 << true;
    QTest::newRow("value only with =") << QByteArray() << QStringList{"kelvane", "--scpi-server", "7003"} << true
                                       << "127.0.0.1" << 5025 << false;
    QTest::newRow("ini address unreadable") << QByteArray("[ScpiServer]\nEnabled=true\nAddress=lab-pc\n") << none << false
                                            << "127.0.0.1" << 5025 << true;
}

void TestScpiServer::configuration()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Kelvane.ini"));
    if (!ini.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
    }
    const ScpiServerConfig config = readScpiServerConfig(path, arguments);
    // The program's own option reader lets the option through in both forms, and no other.
    QCOMPARE(parseCommandLine(arguments).error.isEmpty(), !arguments.contains(QLatin1String("7003")));
    QTEST(config.enabled, "enabled");
    QTEST(config.address.toString(), "address");
    QTEST(int(config.port), "port");
    QTEST(!config.problem.isEmpty(), "problem");
}

void TestScpiServer::offByDefault()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->writeConfig(QString());
    const int before = listeningSockets();
    m_form = std::make_unique<TForm_Main>(m_folder->path());
    m_form->startScpiServer(readScpiServerConfig(m_form->iniPath(), {QStringLiteral("kelvane")}));
    m_form->show();
    QVERIFY(!m_form->scpiServer());
    QVERIFY(m_form->Label_ScpiClients->isHidden());
    QCOMPARE(listeningSockets(), before);

    // The same window asked to serve listens on one socket and counts its clients.
    m_form->startScpiServer(ScpiServerConfig{true, QHostAddress(QHostAddress::LocalHost), 0, {}});
    QCOMPARE(listeningSockets(), before + 1);
    QCOMPARE(m_form->Label_ScpiClients->text(), QStringLiteral("SCPI clients: 0"));
    QVERIFY(m_form->Label_ScpiClients->toolTip().contains(QLatin1String("127.0.0.1")));
    Client a, b;
    QVERIFY(a.connectTo(serverPort()));
    QVERIFY(b.connectTo(serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(m_form->Label_ScpiClients->text(), QStringLiteral("SCPI clients: 2"), 1000);
    a.socket.abort();
    QTRY_COMPARE_WITH_TIMEOUT(m_form->Label_ScpiClients->text(), QStringLiteral("SCPI clients: 1"), 1000);

    // A port taken already: one message naming address, port and reason; the panel runs on.
    m_messages.clear();
    TForm_Main second(m_folder->path());
    second.startScpiServer(ScpiServerConfig{true, QHostAddress(QHostAddress::LocalHost), serverPort(), {}});
    QVERIFY(!second.scpiServer());
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages[0].contains(QStringLiteral("127.0.0.1, port %1").arg(serverPort())), qPrintable(m_messages[0]));
    QVERIFY(m_messages[0].contains(QLatin1String("in use"), Qt::CaseInsensitive));
}

// ---- Lines and replies ----

void TestScpiServer::lineCases_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<Lines>("instrument"); // as the supply's log shows them
    QTest::addColumn<Lines>("replies");    // before the closing *IDN?'s
    QTest::newRow("letter case kept, nothing appended") << QByteArray("volt 1.25\n") << Lines{"volt 1.25"} << Lines{};
    QTest::newRow("tab kept") << QByteArray("VOLT\t2\n") << Lines{"VOLT\\t2"} << Lines{};
    QTest::newRow("CR before LF dropped") << QByteArray("VOLT 3\r\nvolt?\r\n") << Lines{"VOLT 3", "volt?"} << Lines{"3.000"};
    QTest::newRow("empty lines ignored") << QByteArray("\n\r\nvolt?\n") << Lines{"volt?"} << Lines{"3.000"};
    QTest::newRow("? mid-line is a query") << QByteArray("VOLT 2;:syst:err?\n") << Lines{"VOLT 2;:syst:err?"}
                                           << Lines{"0,No error"};
    QTest::newRow("CR inside a query") << QByteArray("*ID\rN?\n") << Lines{} << Lines{"-100,\"Command error\""};
    QTest::newRow("DEL in a query") << QByteArray("volt?\x7f\n") << Lines{} << Lines{"-100,\"Command error\""};
    QTest::newRow("control byte in a setting, then SYST:ERR?")
        << QByteArray("VOLT \x01 3\nSYST:ERR?\n") << Lines{} << Lines{"-100,\"Command error\""};
    QTest::newRow("NUL in a setting; errors oldest first, then the instrument's")
        << QByteArrayLiteral("OUTP\x00 1\nvolt 12\nsystem:error?\nsyst:err?\n:SYST:ERR?\n") << Lines{":SYST:ERR?"}
        << Lines{"-100,\"Command error\"", "-222,\"Data out of range\"", "0,No error"};
    // The supply answers a setting it rejects with its error, unasked: kept for the
    // client, never taken for the reply to the line after it.
    QTest::newRow("a setting the supply rejects, then SYST:ERR?")
        << QByteArray("BOGUS 1\nSYST:ERR?\n") << Lines{"BOGUS 1"} << Lines{"-113,Undefined header; Invalid COMMAND"};
    QTest::newRow("a setting the supply rejects, then a query")
        << QByteArray("BOGUS 2\nsyst:sens?\n") << Lines{"BOGUS 2", "syst:sens?"} << Lines{"0"};
    QTest::newRow("replies in the order of the queries")
        << QByteArray("VOLT 3\nvolt?\nVOLT 4\n*ID\x02N?\nvolt?\n") << Lines{"VOLT 3", "volt?", "VOLT 4", "volt?"}
        << Lines{"3.000", "-100,\"Command error\"", "4.000"};
}

void TestScpiServer::lineCases()
{
    QFETCH(QByteArray, sent);
    if (!panelOnSim())
        QSKIP("kelvane-sim did not come up on a short port name");
    Client c;
    QVERIFY(c.connectTo(serverPort()));
    const qint64 from = logSize();
    c.send(sent + "*IDN?\n");
    Lines replies;
    for (QByteArray r = c.reply(); !r.isEmpty() && !r.startsWith("KELVANE,"); r = c.reply())
        replies << r;
    QTEST(replies, "replies");
    Lines reached = instrumentLines(from);
    QCOMPARE(reached.value(reached.size() - 1), QByteArray("*IDN?"));
    reached.removeLast();
    QTEST(reached, "instrument");
}

void TestScpiServer::panelFollows_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<double>("volts");
    QTest::addColumn<double>("amps");
    QTest::addColumn<bool>("output");
    // The panel starts at 1 V, 0.5 A, output off.
    QTest::newRow("VOLT") << QByteArray("VOLT 4.5") << 4.5 << 0.5 << false;
    QTest::newRow("volt, lower case") << QByteArray("volt 2.25") << 2.25 << 0.5 << false;
    QTest::newRow("SOUR:VOLTage") << QByteArray(":SOUR:VOLTage 6") << 6.0 << 0.5 << false;
    QTest::newRow("source:voltage with unit") << QByteArray("source:voltage 7.5V") << 7.5 << 0.5 << false;
    QTest::newRow("CURR") << QByteArray("CURR 1.25") << 1.0 << 1.25 << false;
    QTest::newRow("current") << QByteArray("current 0.75") << 1.0 << 0.75 << false;
    QTest::newRow("OUTP 1") << QByteArray("OUTP 1") << 1.0 << 0.5 << true;
    QTest::newRow("outp on") << QByteArray("outp on") << 1.0 << 0.5 << true;
    QTest::newRow("OUTPut ON then OFF") << QByteArray("OUTPut ON\nOUTPut OFF") << 1.0 << 0.5 << false;
    QTest::newRow("above the user's limit: nothing") << QByteArray("VOLT 12") << 1.0 << 0.5 << false;
    QTest::newRow("VOLT MAX cannot be judged: nothing") << QByteArray("VOLT MAX") << 1.0 << 0.5 << false;
}

void TestScpiServer::panelFollows()
{
    QFETCH(QByteArray, line);
    QFETCH(double, volts);
    QFETCH(double, amps);
    QFETCH(bool, output);
    if (!panelOnSim())
        QSKIP("kelvane-sim did not come up on a short port name");
    TForm_Main& f = *m_form;
    Client c;
    QVERIFY(c.connectTo(serverPort()));
    c.send("VOLT 1\nCURR 0.5\nOUTP 0\n*IDN?\n");
    QCOMPARE(c.reply().left(8), QByteArray("KELVANE,"));
    const qint64 from = logSize();
    c.send(line + "\n*IDN?\n");
    QCOMPARE(c.reply().left(8), QByteArray("KELVANE,"));
    QCOMPARE(f.iSevenSegmentAnalog_SteupVoltage->value(), volts);
    QCOMPARE(f.iKnob_Voltage->position(), volts);
    QCOMPARE(f.iSevenSegmentAnalog_SteupCurrent->value(), amps);
    QCOMPARE(f.iKnob_Current->position(), amps);
    QCOMPARE(f.iSwitchToggle_OutputOnOff->isActive(), output);
    // The client's lines went out as they stand (or not at all), and no setting of the panel's.
    const bool refused = volts == 1.0 && amps == 0.5 && !output && !line.startsWith("OUTP");
    Lines expected = refused ? Lines{} : line.split('\n');
    expected << "*IDN?";
    QCOMPARE(instrumentLines(from), expected);
}

void TestScpiServer::noPort()
{
    TForm_Main& f = panelOn(QString());
    QTRY_VERIFY_WITH_TIMEOUT(f.link().clientPath() == PowerLink::ClientPath::Closed, 10000);
    Client c;
    QVERIFY(c.connectTo(serverPort()));
    c.send("*IDN?\nVOLT 1\nSYST:ERR?\n");
    QCOMPARE(c.reply(2000), QByteArray("-241,\"Hardware missing\""));
    QCOMPARE(c.reply(2000), QByteArray("-241,\"Hardware missing\""));
}

// A client whose last lines went out in a turn sends more after the adapter is pulled:
// no turn comes any more, and it hears of the missing port at once all the same.
void TestScpiServer::portPulled()
{
    NamingInstrument instrument;
    QVERIFY(panelOnInstrument(instrument));
    TForm_Main& f = *m_form;
    Client c;
    QVERIFY(c.connectTo(serverPort()));
    c.send("*TST?\n");
    QVERIFY(instrument.serve([&] { return c.socket.canReadLine(); }, 10000));
    QCOMPARE(c.reply(), QByteArray("*TST?"));
    instrument.pty.hangUp();
    QTRY_VERIFY_WITH_TIMEOUT(f.link().clientPath() == PowerLink::ClientPath::Closed, 10000);
    c.send("*IDN?\n");
    QCOMPARE(c.reply(2000), QByteArray("-241,\"Hardware missing\""));
}

// The supply's answer to a client's setting begins in time but ends late: the next line
// waits for its end, and the answer is the setting's, not the next line's reply.
void TestScpiServer::slowAnswerToASetting()
{
    NamingInstrument instrument;
    QVERIFY(panelOnInstrument(instrument));
    Client c;
    QVERIFY(c.connectTo(serverPort()));
    instrument.silentFor = Lines{"BOGUS 3"};
    c.send("BOGUS 3\n");
    QVERIFY(instrument.serve([&] { return instrument.received.contains("BOGUS 3"); }, 10000));
    instrument.pty.write("-113,Undefined ");
    QCOMPARE(instrument.pty.readAvailable(400), QByteArray());
    instrument.pty.write("header\n");
    c.send("SYST:ERR?\n*IDN?\n");
    Lines replies;
    QVERIFY(instrument.serve([&] {
        if (c.socket.canReadLine())
            replies << c.socket.readLine().chopped(1);
        return replies.size() == 2;
    }, 10000));
    QCOMPARE(replies, (Lines{"-113,Undefined header", Idn}));
}

// Each client setting holds the next line while the supply may still answer it: sixteen
// unanswered ones in a turn take over a second at 9,600 baud. The readings go on meanwhile.
void TestScpiServer::longTurnLetsThePollingThrough()
{
    NamingInstrument instrument;
    QVERIFY(panelOnInstrument(instrument));
    TForm_Main& f = *m_form;
    QCOMPARE(f.link().baudRate(), 9600);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<Client>());
        QVERIFY(clients.back()->connectTo(serverPort()));
    }
    // Polling, and all the clients known.
    QVERIFY(instrument.serve([&] {
        return m_form->scpiServer()->clientCount() == 8 && instrument.received.count("Meas:Volt?") >= 2;
    }, 5000));
    // All sixteen in one turn.
    for (int i = 0; i < 8; ++i) {
        const QByteArray a = "SET " + QByteArray::number(2 * i), b = "SET " + QByteArray::number(2 * i + 1);
        instrument.silentFor << a << b;
        clients[size_t(i)]->send(a + '\n' + b + '\n');
    }
    QElapsedTimer clock;
    clock.start();
    qint64 lastPoll = 0, longestGap = 0; // from the lines' sending
    qsizetype seen = instrument.received.size();
    QVERIFY(instrument.serve([&] {
        for (; seen < instrument.received.size(); ++seen)
            if (instrument.received.at(seen) == "Meas:Volt?") {
                longestGap = qMax(longestGap, clock.elapsed() - lastPoll);
                lastPoll = clock.elapsed();
            }
        return std::all_of(instrument.silentFor.begin(), instrument.silentFor.end(),
                   [&](const QByteArray& line) { return instrument.received.contains(line); })
            && instrument.received.last() == "Meas:Volt?";
    }, 20000));
    QVERIFY2(longestGap < 1000, QByteArray::number(longestGap).constData());
}

void TestScpiServer::silence_data()
{
    QTest::addColumn<bool>("panelSilent");
    QTest::newRow("a client's query unanswered") << false;
    QTest::newRow("the panel's own line unanswered") << true;
}

void TestScpiServer::silence()
{
    QFETCH(bool, panelSilent);
    NamingInstrument instrument;
    QVERIFY(instrument.pty.isValid());
    TForm_Main& f = panelOn(portNameFor(instrument.pty.slavePath()));
    instrument.silentFor = panelSilent ? Lines{"OUTP?"} : Lines{"*TST?"};
    // Identified; with the panel silent the start-up queries stall at OUTP?.
    QVERIFY(instrument.serve([&] { return !f.state().InstrumentReply.isEmpty(); }, 15000));
    Client c;
    QVERIFY(c.connectTo(serverPort()));
    c.send("*TST?\nOPC?\n");
    Lines replies;
    QVERIFY(instrument.serve([&] {
        if (c.socket.canReadLine())
            replies << c.socket.readLine().chopped(1);
        return replies.size() == 2;
    }, 20000));
    if (panelSilent) {
        QCOMPARE(replies, (Lines{"-240,\"Hardware error; no reply\"", "-240,\"Hardware error; no reply\""}));
        QVERIFY(!instrument.received.contains("*TST?"));
    } else {
        // Not sent twice; the next query answered.
        QCOMPARE(replies, (Lines{"-240,\"Hardware error; no reply\"", "OPC?"}));
        QCOMPARE(instrument.received.count("*TST?"), 1);
    }
}

void TestScpiServer::sequenceRunning()
{
    if (!panelOnSim())
        QSKIP("kelvane-sim did not come up on a short port name");
    TForm_Main& f = *m_form;
    fillGoNg({{"3", QString(), "1", "0", "30"}});
    f.TeThemeButton_GoNGRun->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.state().SequenceActive, 5000);
    Client c;
    QVERIFY(c.connectTo(serverPort()));
    const qint64 from = logSize();
    c.send("VOLT 2\nSYST:ERR?\nCURR 0.1;:SYST:ERR?\nvolt?\nOUTP 0\n*IDN?\n");
    QCOMPARE(c.reply(), QByteArray("-221,\"Settings conflict\""));
    QCOMPARE(c.reply(), QByteArray("-221,\"Settings conflict\""));
    QCOMPARE(c.reply(), QByteArray("3.000"));
    QCOMPARE(c.reply().left(8), QByteArray("KELVANE,"));
    QVERIFY(!f.state().SequenceActive);
    QVERIFY(f.TeThemeButton_GoNGRun->isEnabled());
    const Lines reached = instrumentLines(from);
    QVERIFY2(reached.contains("volt?") && reached.contains("OUTP 0"), reached.join(" | ").constData());
    QVERIFY(!reached.contains("VOLT 2"));
    QVERIFY(!reached.contains("CURR 0.1;:SYST:ERR?"));
}

// ---- Limits ----

void TestScpiServer::tooManyClients()
{
    panelOn(QString());
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < ScpiServer::MaxClients; ++i) {
        clients.push_back(std::make_unique<Client>());
        QVERIFY(clients.back()->connectTo(serverPort()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_form->scpiServer()->clientCount(), ScpiServer::MaxClients, 5000);
    Client extra;
    QVERIFY(extra.connectTo(serverPort()));
    QCOMPARE(extra.reply(), QByteArray("-310,\"System error; too many clients\""));
    QTRY_COMPARE_WITH_TIMEOUT(extra.socket.state(), QAbstractSocket::UnconnectedState, 5000);
    QCOMPARE(m_form->scpiServer()->clientCount(), ScpiServer::MaxClients);
    // The others are still served.
    clients.front()->send("*IDN?\n");
    QCOMPARE(clients.front()->reply(), QByteArray("-241,\"Hardware missing\""));
}

void TestScpiServer::overlongLine()
{
    if (!panelOnSim())
        QSKIP("kelvane-sim did not come up on a short port name");
    Client c;
    QVERIFY(c.connectTo(serverPort()));
    const qint64 from = logSize();
    c.send("*IDN?\n");
    QCOMPARE(c.reply().left(8), QByteArray("KELVANE,"));
    c.send("DISP:TEXT \"" + QByteArray(ScpiServer::MaxLineBytes - 11 + 1, 'x') + "\n");
    QTRY_COMPARE_WITH_TIMEOUT(c.socket.state(), QAbstractSocket::UnconnectedState, 5000);
    QTRY_COMPARE(m_form->scpiServer()->clientCount(), 0);
    QCOMPARE(instrumentLines(from), Lines{"*IDN?"});

    // One byte less is a line: it goes out and its client is served on.
    Client d;
    QVERIFY(d.connectTo(serverPort()));
    const QByteArray longest = "VOLT 1" + QByteArray(ScpiServer::MaxLineBytes - 6, ' ');
    d.send(longest + "\n*IDN?\n");
    QCOMPARE(d.reply().left(8), QByteArray("KELVANE,"));
    QCOMPARE(d.socket.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(m_form->scpiServer()->clientCount(), 1);
}

void TestScpiServer::clientThatNeverReads()
{
    if (!panelOnSim())
        QSKIP("kelvane-sim did not come up on a short port name");
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    QVERIFY(fd >= 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(serverPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    QTRY_COMPARE(m_form->scpiServer()->clientCount(), 1);
    // Queries as fast as the system takes them, never a reply read.
    QByteArray block;
    for (int i = 0; i < 4096; ++i)
        block += "*IDN?\n";
    qint64 written = 0;
    constexpr qint64 Offered = 64 * 1024 * 1024;
    QElapsedTimer stalled;
    stalled.start();
    while (written < Offered && stalled.elapsed() < 2000) {
        const ssize_t n = ::send(fd, block.constData(), size_t(block.size()), MSG_NOSIGNAL);
        if (n > 0) {
            written += n;
            stalled.restart();
        } else {
            QTest::qWait(20);
        }
    }
    // The server stopped taking them: what it holds is bounded, the system holds the rest.
    QVERIFY2(written < Offered, QByteArray::number(written).constData());
    Client other;
    QVERIFY(other.connectTo(serverPort()));
    other.send("volt?\n");
    QCOMPARE(other.reply(), QByteArray("5.000"));
    ::close(fd);
    QTRY_COMPARE_WITH_TIMEOUT(m_form->scpiServer()->clientCount(), 1, 2000);
}

// A client that reads late: the replies the system would not take at once wait in the
// server and still reach the client whole and in order, none lost and none doubled.
void TestScpiServer::slowReaderGetsEveryReply()
{
    if (!panelOnSim())
        QSKIP("kelvane-sim did not come up on a short port name");
    Client probe;
    QVERIFY(probe.connectTo(serverPort()));
    probe.send("*IDN?\nvolt?\n");
    const QByteArray idn = probe.reply();
    const QByteArray pair = idn + '\n' + probe.reply() + '\n';
    QVERIFY(pair.size() > 8);
    probe.socket.abort();

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    const auto closeIt = qScopeGuard([fd] { ::close(fd); });
    int small = 2048; // a small window: the server's replies back up quickly
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(serverPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    // The server's end of it, found by its peer, with a small send buffer too (a slow
    // network): the system soon takes no more, and the replies wait in the server.
    sockaddr_in mine{};
    socklen_t length = sizeof mine;
    QCOMPARE(::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &length), 0);
    const auto serverEndOf = [&] {
        for (int other = 3; other < 1024; ++other) {
            sockaddr_storage peer{}; // the server may listen on both protocols: a mapped address
            socklen_t size = sizeof peer;
            if (other == fd || ::getpeername(other, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
                continue;
            const in_port_t port = peer.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port
                                                              : reinterpret_cast<sockaddr_in*>(&peer)->sin_port;
            if (port == mine.sin_port)
                return other;
        }
        return -1;
    };
    int serverEnd = -1;
    QTRY_VERIFY((serverEnd = serverEndOf()) >= 0);
    ::setsockopt(serverEnd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    constexpr int Pairs = 4000;
    QByteArray queries;
    for (int i = 0; i < Pairs; ++i)
        queries += "*IDN?\nvolt?\n";
    qsizetype sent = 0;
    QByteArray got;
    const QByteArray expected = pair.repeated(Pairs);
    QElapsedTimer clock;
    clock.start();
    // Queries as fast as the system takes them; nothing read for the first second. The
    // bound is generous: alone this takes seconds, but a sanitized build beside other tests
    // on two cores took over 30 s.
    while (got.size() < expected.size() && clock.elapsed() < 120000) {
        if (sent < queries.size()) {
            const ssize_t n = ::send(fd, queries.constData() + sent, size_t(queries.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent += n;
        }
        // The event loop itself, not qWait: qWait sleeps between its passes, and the link
        // would go at the test's pace rather than the instrument's.
        QEventLoop pass;
        QTimer::singleShot(5, &pass, &QEventLoop::quit);
        pass.exec();
        if (clock.elapsed() < 1000)
            continue;
        char buffer[65536];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
            got.append(buffer, n);
    }
    QCOMPARE(sent, queries.size());
    QCOMPARE(got.size(), expected.size());
    qsizetype differs = 0;
    while (differs < got.size() && got.at(differs) == expected.at(differs))
        ++differs;
    QVERIFY2(got == expected, qPrintable(QStringLiteral("from byte %1: \"%2\", expected \"%3\"")
        .arg(differs).arg(QString::fromLatin1(got.mid(differs, 60).toPercentEncoding()), QString::fromLatin1(expected.mid(differs, 60).toPercentEncoding()))));
}

void TestScpiServer::clientsLeavingMidQuery()
{
    if (!panelOnSim())
        QSKIP("kelvane-sim did not come up on a short port name");
    QTest::qWait(100);
    const int before = openFiles();
    for (int i = 0; i < 50; ++i) {
        auto c = std::make_unique<Client>();
        QVERIFY(c->connectTo(serverPort()));
        c->send("*IDN?\nvolt?\n");
        if (i % 2)
            QTest::qWait(1);
        c->socket.abort();
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_form->scpiServer()->clientCount(), 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(openFiles(), before, 5000);
    // The link goes on.
    Client c;
    QVERIFY(c.connectTo(serverPort()));
    c.send("volt?\n");
    QCOMPARE(c.reply(), QByteArray("5.000"));
}

void TestScpiServer::pyvisaClientsTakeTurns()
{
    NamingInstrument instrument;
    QVERIFY(panelOnInstrument(instrument));
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(KELVANE_SOURCE_DIR "/tests/scpi_clients.py"), QString::number(serverPort()), QStringLiteral("8"),
            QStringLiteral("40"), QString::fromLatin1(Idn)});
    QVERIFY(script.waitForStarted(5000));
    // Beside the scripts, a client that sends all its queries at once.
    Client eager;
    QVERIFY(eager.connectTo(serverPort()));
    QByteArray queries;
    for (int k = 0; k < 40; ++k)
        queries += "P:Q" + QByteArray::number(k) + "?\n";
    eager.send(queries);
    QVERIFY(instrument.serve([&] { return script.state() == QProcess::NotRunning; }, 60000));
    for (int k = 0; k < 40; ++k)
        QCOMPARE(eager.reply(), "P:Q" + QByteArray::number(k) + '?');
    const QByteArray output = script.readAll();
    if (output.contains("No module named 'pyvisa"))
        QSKIP("pyvisa-py is not installed (scripts/install-deps.sh --tests)");
    QVERIFY2(script.exitCode() == 0, output.constData());

    // Polling between client lines: never more than 16 in a row, never more than 2 of one.
    const QRegularExpression clientLine(QStringLiteral("^(C\\d+|P):Q\\d+\\?$"));
    int inRow = 0, most = 0, mostOfOne = 0, polls = 0;
    QHash<QString, int> perClient;
    for (const QByteArray& line : std::as_const(instrument.received)) {
        const QRegularExpressionMatch m = clientLine.match(QString::fromLatin1(line));
        if (line == "*IDN?" && inRow == 0 && perClient.isEmpty())
            continue;
        if (isPoll(line)) {
            ++polls;
            inRow = 0;
            perClient.clear();
            continue;
        }
        ++inRow;
        most = qMax(most, inRow);
        if (m.hasMatch())
            mostOfOne = qMax(mostOfOne, ++perClient[m.captured(1)]);
    }
    QVERIFY2(most <= 16 && most >= 8, QByteArray::number(most).constData());
    QCOMPARE(mostOfOne, 2);
    QVERIFY(polls > 40 * 8 / 16);
}

QTEST_MAIN(TestScpiServer)
#include "tst_scpi_server.moc"
