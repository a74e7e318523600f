// The instrument link end to end through the real serial port code: the program opens
// the slave end of a pseudo-terminal and the test plays the instrument on the master.
#include "core/CommandText.h"
#include "link/LinkView.h"
#include "link/ModelTable.h"
#include "link/PowerLink.h"
#include "link/PortOpenMessage.h"
#include "link/QtSerialPowerPort.h"
#include "support/ProgramFolder.h"
#include "support/PtyPair.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

#include <ctime>
#include <optional>
#include <QSerialPort>
#include <termios.h>
#include <cerrno>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Records what the link shows, in place of the main window.
class RecordingView : public LinkView {
public:
    bool groupsEnabled = false; // disabled, as the window leaves them before opening
    int enableCalls = 0;
    int disableCalls = 0;
    int txFlips = 0;
    int rxFlips = 0;
    int plots = 0;
    std::optional<double> presentVoltage, presentCurrent, dvm;
    std::optional<double> readBackVolts, readBackAmps, setupVolts, setupAmps;
    std::optional<bool> output;
    QStringList models;
    std::optional<ModelLimits> limits;
    QStringList problems;

    void SetControlGroupsEnabled(bool enabled) override
    {
        groupsEnabled = enabled;
        ++(enabled ? enableCalls : disableCalls);
    }
    bool voltageKnobEnabled() const override { return groupsEnabled; }
    void flipTxLed() override { ++txFlips; }
    void flipRxLed() override { ++rxFlips; }
    void showPresentVoltage(double value) override { presentVoltage = value; }
    void showPresentCurrent(double value) override { presentCurrent = value; }
    void showDvm(double value) override { dvm = value; }
    void PlotReadings() override { ++plots; }
    void readBackVoltage(double value) override { readBackVolts = value; }
    void readBackCurrent(double value) override { readBackAmps = value; }
    void showSetupVoltage(double value) override { setupVolts = value; }
    void showSetupCurrent(double value) override { setupAmps = value; }
    void setOutputToggle(bool on) override { output = on; }
    void gradeCurrent(double) override {}
    void showModel(const QString& modelName) override { models << modelName; }
    void applyModelLimits(const ModelLimits& l) override { limits = l; }
    void reportProblem(const QString& message) override { problems << message; }
    QList<LinkState> states;
    void showLinkState(LinkState state, const QString&, const QString&) override { states << state; }
};

// What the program's factory gives for any name but the built-in supply's.
PowerLink::PortFactory serialPortFactory()
{
    return [](const QString&) -> std::unique_ptr<PowerPort> { return std::make_unique<QtSerialPowerPort>(); };
}

const QByteArray IdentityReply = QByteArrayLiteral("KELVANE,L3250-SIM,000001,1.05\n");
constexpr int LineWaitMs = 5000; // generous: the machine may be slow and busy
// A plain file with a name short enough for the settings (11 characters).
const QString PlainFile = QStringLiteral("/tmp/k7.txt");

// The port name field holds 11 bytes; a long pty path goes in its /dev-relative form.
QString portNameFor(const QString& slavePath)
{
    return slavePath.size() <= 11 ? slavePath : QDir(QStringLiteral("/dev")).relativeFilePath(slavePath);
}

// The line settings of the pseudo-terminal, read through any descriptor this process
// holds on it (all descriptors of one terminal share its settings).
std::optional<termios> terminalSettings(const QString& slavePath)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() != slavePath)
            continue;
        termios t{};
        if (tcgetattr(fd.toInt(), &t) == 0)
            return t;
    }
    return std::nullopt;
}

struct Rig {
    PtyPair pty;
    ProgramFolder folder{false};
    TMainState state;
    RecordingView view;
    PowerLink link{state, view, serialPortFactory()};

    Rig()
    {
        link.setProgramDir(folder.path());
        state.setPortName(portNameFor(pty.slavePath()));
    }

    QByteArray line() { return pty.readLine(LineWaitMs); }
    // Everything written within a short while; empty when the link stays quiet.
    QByteArray quietFor(int ms) { return pty.readAvailable(ms, INT_MAX); }
};

} // namespace

class TestLinkSerial : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Rig rig;
        QVERIFY2(rig.pty.isValid(), "no pseudo-terminal available");
        QVERIFY(QFile::exists(rig.folder.file(QStringLiteral("PowerType.dat"))));
    }

    void cleanupTestCase() { m_shared.reset(); }

    // Start-up queries, identification and the first polling cycles, byte for byte.
    void startupAndPolling()
    {
        Rig rig;
        rig.link.OpenLink();
        QVERIFY(rig.view.problems.isEmpty());
        QVERIFY(!rig.state.LinkSuspended);
        QCOMPARE(rig.view.txFlips, 0); // the opening write does not flip the TX LED

        const QList<std::pair<QByteArray, QByteArray>> exchange = {
            {"*IDN?\n", IdentityReply},
            {"OUTP?\n", "0\n"},
            {"VOLT?\n", "12.5\n"},
            {"CURR?\n", "1.25\n"},
            {"MEAS:DVM?\n", "3.3\n"},
            {"Meas:Volt?\n", "12.49\n"},
            {"MEAS:CURR?\n", "0.5\n"},
            {"MEAS:DVM?\n", "3.31\n"},
        };
        for (const auto& [sent, reply] : exchange) {
            QCOMPARE(rig.line(), sent);
            rig.pty.write(reply);
        }
        QCOMPARE(rig.line(), QByteArray("Meas:Volt?\n"));
        QCOMPARE(rig.quietFor(200), QByteArray());

        QCOMPARE(rig.view.models, QStringList{QStringLiteral("R525")});
        QVERIFY(rig.view.limits);
        QCOMPARE(rig.view.limits->maxVoltage, 32.0);
        QCOMPARE(rig.view.limits->maxCurrent, 5.0);
        QCOMPARE(rig.view.output.value_or(true), false);
        QCOMPARE(rig.view.readBackVolts.value_or(-1), 12.5);
        QCOMPARE(rig.view.readBackAmps.value_or(-1), 1.25);
        QCOMPARE(rig.view.presentVoltage.value_or(-1), 12.49);
        QCOMPARE(rig.view.presentCurrent.value_or(-1), 0.5);
        QCOMPARE(rig.view.dvm.value_or(-1), 3.31);
        QCOMPARE(rig.view.plots, 4); // the start-up DVM reading and one polling cycle
        // The first data enables the control groups, once.
        QVERIFY(rig.view.groupsEnabled);
        QCOMPARE(rig.view.enableCalls, 1);
        QCOMPARE(rig.view.txFlips, int(exchange.size()));
        QVERIFY(rig.view.rxFlips >= int(exchange.size()));
        QVERIFY(rig.view.problems.isEmpty());
    }

    void resendsRejectedLines_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("rejected");
        QTest::newRow("TOO large") << QByteArray("-222,Data out of range; parameter TOO large") << true;
        QTest::newRow("too in lower case") << QByteArray("-222,Data out of range; parameter too small") << true;
        QTest::newRow("Invalid parameter") << QByteArray("Invalid parameter") << true;
        QTest::newRow("invalid para, mixed case") << QByteArray("-224,iNVALID pArAmeter value") << true;
        QTest::newRow("COMMAND") << QByteArray("-113,Undefined header; Invalid COMMAND") << true;
        QTest::newRow("command alone") << QByteArray("unknown command") << true;
        QTest::newRow("invalid without para") << QByteArray("invalid") << false;
        QTest::newRow("para without invalid") << QByteArray("parameter set") << false;
        QTest::newRow("no error") << QByteArray("0,No error") << false;
        QTest::newRow("no error with CR") << QByteArray("0,No error\r") << false;
        QTest::newRow("empty reply") << QByteArray() << false;
    }

    // A setting line goes out in upper case; a rejection writes it again as stored, twice;
    // the third rejection in a row drops it with one message and the queue goes on.
    void resendsRejectedLines()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, rejected);
        Rig& rig = sharedRig();
        QVERIFY(!QTest::currentTestFailed());
        rig.view.problems.clear();

        // A value of its own per row: messages about one line come at most once a minute.
        const double volts = 1.5 + ++m_row;
        const QByteArray voltLine = VoltCommand(volts);
        const QByteArray inFlight = rig.state.CommandQueue.value(0);
        QVERIFY(!inFlight.isEmpty());
        rig.state.CommandQueue = {inFlight, voltLine, CurrCommand(0.5)};
        rig.pty.write("0,No error\n");
        QCOMPARE(rig.line(), voltLine.toUpper());
        QCOMPARE(rig.view.setupVolts.value_or(-1), volts);

        rig.pty.write(reply + '\n');
        if (rejected) {
            for (int again = 0; again < 2; ++again) {
                QCOMPARE(rig.line(), voltLine);
                QCOMPARE(rig.state.CommandQueue.value(0), voltLine);
                rig.pty.write(reply + '\n');
            }
            QCOMPARE(rig.line(), QByteArray("CURR 0.5;:SYST:ERR?\n"));
            QCOMPARE(rig.view.problems.size(), 1);
            QVERIFY2(rig.view.problems.first().contains(QString::fromLatin1(voltLine.trimmed()))
                         && rig.view.problems.first().contains(QString::fromLatin1(reply.trimmed())),
                qPrintable(rig.view.problems.first()));
            // The count starts again for the next line: one rejection is re-sent.
            rig.pty.write(reply + '\n');
            QCOMPARE(rig.line(), CurrCommand(0.5));
            rig.pty.write("0,No error\n");
            QCOMPARE(rig.line(), QByteArray("Meas:Volt?\n"));
        } else {
            QCOMPARE(rig.line(), QByteArray("CURR 0.5;:SYST:ERR?\n"));
        }
        QCOMPARE(rig.view.setupAmps.value_or(-1), 0.5);
        QCOMPARE(rig.quietFor(100), QByteArray());
        QCOMPARE(rig.view.problems.size(), rejected ? 1 : 0);
    }

    // No reply: after the time-out the same head goes out again and the control groups
    // are disabled; nothing else is written. The next bytes enable them again.
    void resendsHeadAfterSilence()
    {
        Rig rig;
        rig.link.OpenLink();
        QElapsedTimer sinceWrite;
        sinceWrite.start();
        QCOMPARE(rig.line(), QByteArray("*IDN?\n"));
        rig.view.SetControlGroupsEnabled(true); // as if they were on when the instrument fell silent
        rig.view.enableCalls = 0;

        const QByteArray again = rig.pty.readLine(15000);
        const qint64 elapsed = sinceWrite.elapsed();
        QCOMPARE(again, QByteArray("*IDN?\n"));
        QVERIFY2(elapsed >= 4500 && elapsed < 9000, qPrintable(QStringLiteral("re-sent after %1 ms").arg(elapsed)));
        QVERIFY(!rig.view.groupsEnabled);
        QCOMPARE(rig.view.disableCalls, 1);
        QCOMPARE(rig.view.txFlips, 1);
        QCOMPARE(rig.quietFor(300), QByteArray());
        QVERIFY(rig.link.Timer_OverTime().isActive());

        rig.pty.write(IdentityReply);
        QCOMPARE(rig.line(), QByteArray("OUTP?\n"));
        QVERIFY(rig.view.groupsEnabled);
        QCOMPARE(rig.view.enableCalls, 1);
    }

    // A reply in three pieces is handled once, when its line feed arrives.
    void assemblesSplitReply()
    {
        Rig rig;
        rig.link.OpenLink();
        QCOMPARE(rig.line(), QByteArray("*IDN?\n"));
        QVERIFY(rig.link.Timer_OverTime().isActive());

        rig.pty.write("KELVANE,L32");
        QTRY_COMPARE_WITH_TIMEOUT(rig.view.rxFlips, 1, LineWaitMs);
        QVERIFY(rig.link.Timer_OverTime().isActive()); // from the last byte now
        QVERIFY(rig.view.models.isEmpty());
        rig.pty.write("50-SIM,000001");
        QTRY_COMPARE_WITH_TIMEOUT(rig.view.rxFlips, 2, LineWaitMs);
        QVERIFY(rig.view.models.isEmpty());
        QCOMPARE(rig.quietFor(100), QByteArray());
        rig.pty.write(",1.05\n");

        QCOMPARE(rig.line(), QByteArray("OUTP?\n"));
        QCOMPARE(rig.view.models, QStringList{QStringLiteral("R525")});
        QVERIFY(rig.state.RxBuffer.isEmpty());
        QCOMPARE(rig.quietFor(200), QByteArray());
    }

    // Two lines in one write (a doubled reply): the surplus line arrived before the next
    // query went out, so it is dropped rather than taken for that query's reply; every
    // later reply stays paired with its own query.
    void surplusLineIsNotTakenForTheNextReply()
    {
        Rig rig;
        rig.link.OpenLink();
        QCOMPARE(rig.line(), QByteArray("*IDN?\n"));

        rig.pty.write(IdentityReply + "12.5\n");
        QCOMPARE(rig.line(), QByteArray("OUTP?\n"));
        QVERIFY(rig.state.RxBuffer.isEmpty());
        QCOMPARE(rig.quietFor(300), QByteArray());

        rig.pty.write("0\n");
        QCOMPARE(rig.line(), QByteArray("VOLT?\n"));
        QCOMPARE(rig.view.output.value_or(true), false);
        // The copy cut in two: its second half, arriving after the next query went out,
        // goes with the first.
        rig.pty.write("12.5\n12");
        QCOMPARE(rig.line(), QByteArray("CURR?\n"));
        QCOMPARE(rig.view.readBackVolts.value_or(-1), 12.5);
        rig.pty.write(".5\n");
        QCOMPARE(rig.quietFor(300), QByteArray());
        QVERIFY(!rig.view.readBackAmps.has_value());
        rig.pty.write("1.25\n");
        QCOMPARE(rig.line(), QByteArray("MEAS:DVM?\n"));
        QCOMPARE(rig.view.readBackAmps.value_or(-1), 1.25);
        QCOMPARE(rig.view.problems.size(), 1);
        QVERIFY2(rig.view.problems.first().contains("not asked for"), qPrintable(rig.view.problems.first()));
    }

    // Repeats of a message within the quiet time are counted, and the next message of the
    // kind says how many there were (the time shortened for the test).
    void repeatsAreCounted()
    {
        Rig rig;
        rig.link.setRepeatMessageMs(1500);
        rig.link.OpenLink();
        QCOMPARE(rig.line(), QByteArray("*IDN?\n"));
        rig.pty.write(IdentityReply);
        // Three doubled replies in quick succession: one message, two repeats counted.
        for (const QByteArray& query : {QByteArray("OUTP?\n"), QByteArray("VOLT?\n"), QByteArray("CURR?\n")}) {
            QCOMPARE(rig.line(), query);
            rig.pty.write(query == "OUTP?\n" ? "0\n0\n" : "1.5\n1.5\n");
        }
        QCOMPARE(rig.line(), QByteArray("MEAS:DVM?\n"));
        QCOMPARE(rig.view.problems.size(), 1);
        QTest::qWait(1700); // the quiet time is over
        rig.pty.write("3.3\n3.3\n");
        QCOMPARE(rig.line(), QByteArray("Meas:Volt?\n"));
        QCOMPARE(rig.view.problems.size(), 2);
        QVERIFY2(rig.view.problems.last().endsWith(QStringLiteral("\n(2 more like it since the last such message.)")),
            qPrintable(rig.view.problems.last()));
    }

    // A reply that stops before its line feed: the time-out runs from its last byte,
    // then the partial bytes go and the head is written again.
    void partialReplyTimesOut()
    {
        Rig rig;
        rig.link.OpenLink();
        QCOMPARE(rig.line(), QByteArray("*IDN?\n"));
        rig.pty.write("KELVANE,L3");
        QTRY_COMPARE_WITH_TIMEOUT(rig.view.rxFlips, 1, LineWaitMs);
        QTest::qWait(1500);
        QElapsedTimer sinceLastByte;
        sinceLastByte.start();
        rig.pty.write("2");
        QTRY_COMPARE_WITH_TIMEOUT(rig.view.rxFlips, 2, LineWaitMs);

        QCOMPARE(rig.pty.readLine(15000), QByteArray("*IDN?\n"));
        QVERIFY2(sinceLastByte.elapsed() >= PowerLink::ResponseTimeoutMs,
            qPrintable(QStringLiteral("re-sent %1 ms after the last byte").arg(sinceLastByte.elapsed())));
        QVERIFY(rig.state.RxBuffer.isEmpty());
        QVERIFY(!rig.view.groupsEnabled);
        rig.pty.write("KELVANE,L3350-SIM,000001,1.05\n");
        QCOMPARE(rig.line(), QByteArray("OUTP?\n"));
        QCOMPARE(rig.view.models, QStringList{QStringLiteral("R535")});
    }

    // The time-out never fires before its 5000 ms. The instants are chosen where a timer
    // that rounds to the full or half second would come early.
    void responseTimeOutNeverEarly()
    {
        Rig rig;
        rig.link.OpenLink();
        QCOMPARE(rig.line(), QByteArray("*IDN?\n"));
        QElapsedTimer clock;
        clock.start();
        QList<qint64> writtenAt;
        connect(&rig.link, &PowerLink::lineWritten, &rig.link, [&] { writtenAt << clock.nsecsElapsed(); });
        for (const int phaseMs : {600, 100}) {
            // Wait for that fraction of a second on the steady clock the timers run on.
            for (;;) {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                const long ms = now.tv_nsec / 1000000;
                if (ms >= phaseMs && ms < phaseMs + 30)
                    break;
                QTest::qSleep(int((phaseMs - ms + 1000) % 1000) > 40 ? 20 : 1);
            }
            writtenAt.clear();
            const qint64 before = clock.nsecsElapsed();
            rig.link.SendHead();
            QTRY_COMPARE_WITH_TIMEOUT(writtenAt.size(), 2, 15000);
            const double waitedMs = (writtenAt[1] - before) / 1e6;
            QVERIFY2(waitedMs >= PowerLink::ResponseTimeoutMs,
                qPrintable(QStringLiteral("re-sent after %1 ms").arg(waitedMs, 0, 'f', 1)));
        }
    }

    // Lines answered for a while, then silence: the time-out runs from the last line
    // written, not from an earlier one, and re-sends it neither early nor much later.
    void timeOutRunsFromTheLastLine()
    {
        Rig rig;
        rig.link.OpenLink();
        QElapsedTimer clock;
        clock.start();
        qint64 lastWrittenAt = 0;
        int written = 0;
        connect(&rig.link, &PowerLink::lineWritten, &rig.link, [&] {
            lastWrittenAt = clock.elapsed();
            ++written;
        });
        QCOMPARE(rig.line(), QByteArray("*IDN?\n"));
        const QList<QByteArray> replies = {IdentityReply, "0\n", "12.5\n", "1.25\n", "3.3\n", "12.49\n"};
        for (const QByteArray& reply : replies) {
            QTest::qWait(600); // the answers span more than half the time-out
            rig.pty.write(reply);
            QVERIFY(!rig.line().isEmpty());
        }
        QCOMPARE(written, int(replies.size()));
        const qint64 silentFrom = lastWrittenAt;
        QCOMPARE(rig.pty.readLine(15000), QByteArray("Meas:CURR?\n")); // re-sent as stored
        const qint64 waited = lastWrittenAt - silentFrom;
        QCOMPARE(written, int(replies.size()) + 1);
        QVERIFY2(waited >= PowerLink::ResponseTimeoutMs && waited < 9000, qPrintable(QStringLiteral("re-sent after %1 ms").arg(waited)));
    }

    // Each line goes out in the same pass of the event loop that handles the reply before
    // it, not on a later pass or a timer tick.
    void nextLineInTheSamePass()
    {
        Rig rig;
        rig.link.OpenLink();
        QCOMPARE(rig.line(), QByteArray("*IDN?\n"));
        const QList<std::pair<QByteArray, QByteArray>> exchange = {
            {IdentityReply, "OUTP?\n"},
            {"0\n", "VOLT?\n"},
            {"12.5\n", "CURR?\n"},
            {"1.25\n", "MEAS:DVM?\n"},
            {"3.3\n", "Meas:Volt?\n"},
            {"12.49\n", "MEAS:CURR?\n"},
        };
        for (const auto& [reply, next] : exchange) {
            const int handled = rig.view.rxFlips;
            rig.pty.write(reply);
            for (int k = 0; k < 500 && rig.view.rxFlips == handled; ++k) {
                QTest::qSleep(10);
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            }
            QVERIFY(rig.view.rxFlips > handled);
            QTest::qSleep(100); // lets the terminal carry what was written; no event is handled
            QCOMPARE(rig.pty.readAvailable(0, INT_MAX), next);
        }
    }

    void receiveBufferIsBounded_data()
    {
        QTest::addColumn<QByteArray>("flood");
        QTest::addColumn<QString>("says");
        QTest::newRow("a line without line feed") << QByteArray(6000, 'x') << "longer than 4096 bytes";
        QByteArray lines;
        while (lines.size() < 12000)
            lines += "1.5\n";
        QTest::newRow("lines not asked for") << lines << "lines it was not asked for";
    }

    // However much arrives at once, the receive buffer stays within 4096 bytes (a line
    // without line feed keeps its newest bytes); one message says why, however often it
    // happens within the minute.
    void receiveBufferIsBounded()
    {
        QFETCH(QByteArray, flood);
        QFETCH(QString, says);
        Rig rig;
        rig.link.OpenLink();
        QCOMPARE(rig.line(), QByteArray("*IDN?\n"));
        rig.pty.write(IdentityReply);
        QCOMPARE(rig.line(), QByteArray("OUTP?\n"));

        for (int round = 0; round < 2; ++round) {
            const int flips = rig.view.rxFlips;
            rig.pty.write(flood);
            QTRY_VERIFY_WITH_TIMEOUT(rig.view.rxFlips > flips, LineWaitMs);
            QTest::qWait(300); // let every receive event of the flood be handled
            QVERIFY2(rig.state.RxBuffer.size() <= PowerLink::MaxPendingBytes,
                qPrintable(QString::number(rig.state.RxBuffer.size())));
        }
        if (!flood.contains('\n'))
            QVERIFY(rig.state.RxBuffer.endsWith(flood.right(16)));
        QCOMPARE(rig.view.problems.size(), 1);
        QVERIFY2(rig.view.problems.first().contains(says), qPrintable(rig.view.problems.first()));
    }

    // Bytes from before a reopening (a reply cut off, or sent while the port was closed)
    // are not glued to the first reply after it.
    void reopenStartsWithEmptyBuffer()
    {
        Rig rig;
        rig.link.OpenLink();
        QCOMPARE(rig.line(), QByteArray("*IDN?\n"));
        rig.pty.write("KELVANE,L32");
        QTRY_COMPARE_WITH_TIMEOUT(rig.view.rxFlips, 1, LineWaitMs);
        rig.link.SuspendLink();
        rig.link.closePort();
        rig.pty.write("50-SIM,0");
        rig.link.OpenLink();
        QCOMPARE(rig.line(), QByteArray("*IDN?\n"));
        rig.pty.write("KELVANE,L3350-SIM,000001,1.05\n");
        QCOMPARE(rig.line(), QByteArray("OUTP?\n"));
        QCOMPARE(rig.view.models, QStringList{QStringLiteral("R535")});
    }

    void repliesWithTrailingBlanks_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("shown");
        QTest::newRow("on, CR LF instrument") << Query::Output << QByteArray("1\r") << "on";
        QTest::newRow("on, trailing blank") << Query::Output << QByteArray("1 \r") << "on";
        QTest::newRow("on") << Query::Output << QByteArray("1") << "on";
        QTest::newRow("off with CR") << Query::Output << QByteArray("0\r") << "off";
        QTest::newRow("leading blank is not on") << Query::Output << QByteArray(" 1") << "off";
        QTest::newRow("10 is not on") << Query::Output << QByteArray("10") << "off";
        QTest::newRow("empty") << Query::Output << QByteArray() << "off";
        QTest::newRow("voltage with CR") << Query::Voltage << QByteArray("12.5\r") << "12.5";
        QTest::newRow("measured current with CR") << Query::MeasCurr << QByteArray("0.25 \r") << "0.25";
        QTest::newRow("identity with CR") << Query::Identify << QByteArray("KELVANE,L31,1,1\r") << "R515";
        QTest::newRow("identity of two fields with CR") << Query::Identify << QByteArray("KELVANE,L31\r") << "";
        QTest::newRow("rejection with CR") << QByteArray("VOLT 50;:Syst:Err?\n") << QByteArray("Invalid parameter\r") << "re-sent";
    }

    // An instrument that ends its lines with CR LF leaves a CR in each line: every reply
    // still means what it says.
    void repliesWithTrailingBlanks()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, reply);
        QFETCH(QString, shown);
        TMainState state;
        RecordingView view;
        PowerLink link(state, view, {});
        ProgramFolder folder(false);
        link.setProgramDir(folder.path());
        QSignalSpy written(&link, &PowerLink::lineWritten);
        state.CommandQueue = {head};
        link.HandleResponse(reply);
        QString seen;
        if (head == Query::Output)
            seen = view.output.value_or(false) ? QStringLiteral("on") : QStringLiteral("off");
        else if (head == Query::Voltage)
            seen = QString::number(view.readBackVolts.value_or(-1));
        else if (head == Query::MeasCurr)
            seen = QString::number(view.presentCurrent.value_or(-1));
        else if (head == Query::Identify)
            seen = view.models.value(0, QStringLiteral("none"));
        else
            seen = written.count() == 1 && written.first().first().toByteArray() == head ? QStringLiteral("re-sent") : QString();
        QCOMPARE(seen, shown);
        QVERIFY(view.problems.isEmpty());
    }

    // Without the model table the identification still shows the model, says once what
    // is missing, keeps the limits and goes on with the start-up queries.
    void missingModelTableAtIdentification()
    {
        Rig rig;
        QVERIFY(QFile::remove(rig.folder.file(QStringLiteral("PowerType.dat"))));
        rig.link.OpenLink();
        QCOMPARE(rig.line(), QByteArray("*IDN?\n"));
        rig.pty.write(IdentityReply);
        QCOMPARE(rig.line(), QByteArray("OUTP?\n"));
        QCOMPARE(rig.view.models, QStringList{QStringLiteral("R525")});
        QVERIFY(!rig.view.limits);
        QCOMPARE(rig.view.problems.size(), 1);
        QVERIFY2(rig.view.problems.first().contains(QStringLiteral("PowerType.dat")), qPrintable(rig.view.problems.first()));
        rig.pty.write("0\n");
        QCOMPARE(rig.line(), QByteArray("VOLT?\n"));
    }

    // A port that another holder has open cannot be taken; the message says so and why.
    void portHeldByAnother()
    {
        PtyPair pty;
        QSerialPort holder;
        holder.setPortName(pty.slavePath());
        QVERIFY(holder.open(QIODevice::ReadWrite));
        TMainState state;
        RecordingView view;
        PowerLink link(state, view, serialPortFactory());
        state.setPortName(portNameFor(pty.slavePath()));
        link.OpenLink();
        QCOMPARE(view.problems, QStringList{QStringLiteral("Unable to open com port (win error code: 16)\n"
                                                           "%1 is in use by another program. Close it, then choose Config and Ok.")
                                                .arg(state.portName())});
        QVERIFY(!link.isPortOpen());
        QVERIFY(state.LinkSuspended);
        QVERIFY(pty.readAvailable(300).isEmpty());
    }

    // The device goes away while the link polls: noticed at once (not by the time-out),
    // one message, the groups off, nothing more written, and no busy loop while the
    // port is tried again.
    void portLostWhileOpen()
    {
        auto pty = std::make_unique<PtyPair>();
        PortLink portLink;
        QVERIFY(portLink.pointTo(pty->slavePath()));
        TMainState state;
        RecordingView view;
        PowerLink link(state, view, serialPortFactory());
        ProgramFolder folder(false);
        link.setProgramDir(folder.path());
        state.setPortName(portLink.path());
        link.OpenLink();
        QCOMPARE(pty->readLine(LineWaitMs), QByteArray("*IDN?\n"));
        pty->write(IdentityReply);
        QCOMPARE(pty->readLine(LineWaitMs), QByteArray("OUTP?\n"));
        QVERIFY(view.groupsEnabled);
        QSignalSpy written(&link, &PowerLink::lineWritten);

        QElapsedTimer clock;
        clock.start();
        pty->hangUp();
        QVERIFY(portLink.pointNowhere());
        QTRY_VERIFY_WITH_TIMEOUT(!view.problems.isEmpty(), LineWaitMs);
        QVERIFY2(clock.elapsed() < PowerLink::ResponseTimeoutMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(link.isRetrying(), qPrintable(view.problems.join(QLatin1Char('|'))));
        QVERIFY(state.LinkSuspended);
        QVERIFY(state.CommandQueue.isEmpty());
        QVERIFY(!view.groupsEnabled);
        QCOMPARE(view.states.last(), LinkView::LinkState::Retrying);

        const int rx = view.rxFlips, tx = view.txFlips;
        const std::clock_t cpuBefore = std::clock();
        QTest::qWait(3000);
        const double cpuShare = double(std::clock() - cpuBefore) / CLOCKS_PER_SEC / 3.0;
        qInfo("CPU while retrying: %.2f %% of a core", cpuShare * 100);
        QVERIFY2(cpuShare < 0.10, qPrintable(QString::number(cpuShare)));
        QCOMPARE(view.problems.size(), 1);
        QVERIFY2(view.problems.first().contains(state.portName()), qPrintable(view.problems.first()));
        QCOMPARE(written.count(), 0);
        QCOMPARE(view.rxFlips, rx);
        QCOMPARE(view.txFlips, tx);
        QVERIFY(!link.Timer_OverTime().isActive());
    }

    void failedOpen_data()
    {
        QTest::addColumn<QString>("portName");
        QTest::addColumn<int>("errorNumber");
        QTest::addColumn<QString>("advice");
        const QString missing = QStringLiteral("%1 does not exist. Is the adapter plugged in? Or choose its port in Config.");
        const QString notSerial = QStringLiteral("%1 is not a serial port. Choose the adapter's port in Config.");
        QTest::newRow("missing path") << "/dev/nope9" << ENOENT << missing.arg("/dev/nope9");
        QTest::newRow("missing device name") << "ttyNOPE9" << ENOENT << missing.arg("ttyNOPE9");
        QTest::newRow("a folder") << "/tmp" << EISDIR << notSerial.arg("/tmp");
        QTest::newRow("a plain file") << PlainFile << ENOTTY << notSerial.arg(PlainFile);
    }

    // A port that cannot be opened: the message with the system's error number, which
    // port, what happened and what to try; nothing written, the link stays suspended; the
    // time-out then finds nothing to send.
    void failedOpen()
    {
        QFETCH(QString, portName);
        QFETCH(int, errorNumber);
        QFETCH(QString, advice);
        QFile plain(PlainFile);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("notes\n");
        plain.close();
        TMainState state;
        RecordingView view;
        PowerLink link(state, view, serialPortFactory());
        state.setPortName(portName);
        QSignalSpy written(&link, &PowerLink::lineWritten);

        link.OpenLink();
        QCOMPARE(view.problems,
            QStringList{QStringLiteral("Unable to open com port (win error code: %1)\n%2").arg(errorNumber).arg(advice)});
        QCOMPARE(view.states, QList<LinkView::LinkState>{LinkView::LinkState::NotConnected});
        QVERIFY(state.LinkSuspended);
        QVERIFY(state.CommandQueue.isEmpty());
        QVERIFY(!link.isPortOpen());
        QCOMPARE(written.count(), 0);
        QVERIFY(link.Timer_OverTime().isActive());

        link.Timer_OverTimeTimer();
        QCOMPARE(view.disableCalls, 1);
        QCOMPARE(written.count(), 0);
        QCOMPARE(view.txFlips, 0);
        QVERIFY(!link.Timer_OverTime().isActive());
    }

    // Numbers too large to read, replies that do not start with a number, and replies with
    // no digit at all (a line disturbed on its way), are dropped without stopping the
    // queue; none shows as a reading.
    void unreadableReplyDoesNotStall()
    {
        Rig rig;
        rig.link.OpenLink();
        const QList<std::pair<QByteArray, QByteArray>> exchange = {
            {"*IDN?\n", IdentityReply},
            {"OUTP?\n", "0\n"},
            {"VOLT?\n", "1E999\n"},
            {"CURR?\n", "1.25\n"},
            {"MEAS:DVM?\n", "3.3\n"},
            {"Meas:Volt?\n", "V=12.5\n"},
            {"MEAS:CURR?\n", "\x01~#@\xe9\r\n"},
        };
        for (const auto& [sent, reply] : exchange) {
            QCOMPARE(rig.line(), sent);
            rig.pty.write(reply);
        }
        QCOMPARE(rig.line(), QByteArray("MEAS:DVM?\n"));
        QVERIFY(!rig.view.readBackVolts.has_value());
        QVERIFY(!rig.view.presentVoltage.has_value());
        QVERIFY(!rig.view.presentCurrent.has_value());
        QCOMPARE(rig.view.readBackAmps.value_or(-1), 1.25);
        QCOMPARE(rig.view.dvm.value_or(-1), 3.3);
        // One message names the first such reply; the second within the minute adds none.
        QCOMPARE(rig.view.problems.size(), 1);
        QVERIFY2(rig.view.problems.first().contains(QStringLiteral("1E999")), qPrintable(rig.view.problems.first()));
    }

    void ignoresDataWhenStopped_data()
    {
        QTest::addColumn<bool>("closing");
        QTest::newRow("suspended") << false;
        QTest::newRow("closing") << true;
    }

    // Bytes that come while the link is suspended (also during its wait) or the window
    // is closing are not read and not answered.
    void ignoresDataWhenStopped()
    {
        QFETCH(bool, closing);
        Rig rig;
        rig.link.OpenLink();
        QCOMPARE(rig.line(), QByteArray("*IDN?\n"));
        if (closing) {
            rig.state.Closing = true;
        } else {
            QTimer::singleShot(200, [&rig] { rig.pty.write(IdentityReply); });
            rig.link.SuspendLink();
            QVERIFY(rig.state.LinkSuspended);
            QVERIFY(rig.state.CommandQueue.isEmpty());
            QVERIFY(!rig.link.Timer_OverTime().isActive());
        }
        rig.pty.write(IdentityReply + "0\n");
        QCOMPARE(rig.quietFor(500), QByteArray());
        QCOMPARE(rig.view.rxFlips, 0);
        QVERIFY(rig.view.models.isEmpty());
        QVERIFY(rig.state.RxBuffer.isEmpty());
        QVERIFY(!rig.view.groupsEnabled);
    }

    // Each opening sets the rate of its index; an index outside 0..3 keeps the rate in
    // force (9600 before any opening). The line is 8N1 without flow control.
    void baudRateFromIndex()
    {
        Rig rig;
        const struct { qint32 index; qint32 rate; speed_t speed; } steps[] = {
            {7, 9600, B9600}, {2, 19200, B19200}, {7, 19200, B19200}, {0, 4800, B4800}};
        for (const auto& step : steps) {
            rig.state.BaudIndex = step.index;
            rig.link.OpenLink();
            QVERIFY(rig.link.isPortOpen());
            QCOMPARE(rig.link.baudRate(), step.rate);
            const std::optional<termios> t = terminalSettings(rig.pty.slavePath());
            QVERIFY(t);
            QCOMPARE(cfgetospeed(&*t), step.speed);
            QCOMPARE(cfgetispeed(&*t), step.speed);
            QCOMPARE(t->c_cflag & CSIZE, tcflag_t(CS8));
            QCOMPARE(t->c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
            QCOMPARE(t->c_iflag & (IXON | IXOFF), tcflag_t(0));
            QCOMPARE(rig.line(), QByteArray("*IDN?\n"));
        }
    }

    void refusedToAUser_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("exclusive");
        QTest::addColumn<int>("errorNumber");
        QTest::addColumn<QString>("advice");
        QTest::newRow("no permission") << 0600 << false << EACCES
                                       << "You may not open %1. Add your user to the dialout group "
                                          "(sudo usermod -aG dialout $USER), then log out and in again.";
        QTest::newRow("held with TIOCEXCL") << 0666 << true << EBUSY
                                            << "%1 is in use by another program. Close it, then choose Config and Ok.";
    }

    // What an ordinary user meets (the tests run as root, whom neither stops): the
    // system's answer to opening the port as "nobody", and the words it leads to.
    void refusedToAUser()
    {
        QFETCH(int, mode);
        QFETCH(bool, exclusive);
        QFETCH(int, errorNumber);
        QFETCH(QString, advice);
        if (::geteuid() != 0)
            QSKIP("needs root to open the port as another user");
        PtyPair pty;
        QVERIFY(::chmod(QFile::encodeName(pty.slavePath()).constData(), mode_t(mode)) == 0);
        if (exclusive)
            QVERIFY(::ioctl(pty.slaveDescriptor(), TIOCEXCL) == 0);
        const QByteArray path = QFile::encodeName(pty.slavePath());
        int answer[2];
        QVERIFY(::pipe(answer) == 0);
        const pid_t child = ::fork();
        if (child == 0) {
            int code = -1;
            if (::setgid(65534) == 0 && ::setuid(65534) == 0)
                code = QtSerialPowerPort::openErrorNumber(QString::fromLocal8Bit(path));
            [[maybe_unused]] const ssize_t n = ::write(answer[1], &code, sizeof code);
            ::_exit(0);
        }
        ::close(answer[1]);
        int code = 0;
        const ssize_t got = ::read(answer[0], &code, sizeof code);
        ::close(answer[0]);
        ::waitpid(child, nullptr, 0);
        if (exclusive)
            ::ioctl(pty.slaveDescriptor(), TIOCNXCL);
        QCOMPARE(got, ssize_t(sizeof code));
        QCOMPARE(code, errorNumber);
        const QString name = QFileInfo(pty.slavePath()).fileName();
        QCOMPARE(portOpenAdvice(code, name), advice.arg(name));
    }

private:
    // One open link for a table of exchanges, so the opening wait is paid once.
    Rig& sharedRig()
    {
        if (!m_shared) {
            m_shared = std::make_unique<Rig>();
            m_shared->link.OpenLink();
            [&] { QCOMPARE(m_shared->line(), QByteArray("*IDN?\n")); }();
        }
        return *m_shared;
    }

    std::unique_ptr<Rig> m_shared;
    int m_row = 0;
};

QTEST_GUILESS_MAIN(TestLinkSerial)
#include "tst_link_serial.moc"
