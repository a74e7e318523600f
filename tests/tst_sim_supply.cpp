/*
 * Tests the simulated power supply at three levels: the SimSupply object alone, fed lines through
 * handleLine with an explicit time in seconds; SimPort, which wraps a supply and delivers replies
 * later through readyRead; and the simulator program, run as a child process on a pseudo-terminal
 * and reached through a real QSerialPort. Supply-level tests switch noise off so readings compare
 * byte for byte, and pass chosen times so slew ramps can be traced by hand. Process tests skip
 * when the simulator binary is missing and pass --no-delay wherever timing is not under test. Each
 * process test owns one SimProcess, whose destructor closes the port and stops the child.
 */
#include "core/CommandText.h"
#include "sim/SimPort.h"
#include "sim/SimSupply.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>

namespace {

// The stand-alone simulator on a pseudo-terminal, talked to through the real serial port.
class SimProcess {
public:
    // Closes the client side first, then gives the child three seconds to exit after terminate
    // before killing it, so a hung simulator cannot outlive the test.
    ~SimProcess()
    {
        port.close();
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000))
                process.kill();
        }
    }

    // The directory is fixed at build time by a macro; every process test checks that this file
    // exists and skips when it does not.
    static QString program() { return QStringLiteral(KELVANE_PROGRAM_DIR "/kelvane-sim"); }

    // Starts the simulator, waits up to three seconds for it to start and up to three more for its
    // first output line, and takes that line as the pseudo-terminal's device path. Fails if the
    // line is empty or the port cannot be opened at baud.
    bool start(const QStringList& args, qint32 baud = QSerialPort::Baud9600)
    {
        // Only the command line decides about noise here.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removing the variable from a copy of the system environment keeps a value set for the
        // test runner from reaching the child.
        env.remove(QStringLiteral("KELVANE_SIM_NOISE"));
        process.setProcessEnvironment(env);
        process.start(program(), args);
        if (!process.waitForStarted(3000))
            return false;
        QElapsedTimer clock;
        clock.start();
        // canReadLine makes the wait last until a whole line with its line feed is buffered, so a
        // partly written path is never used.
        while (!process.canReadLine() && clock.elapsed() < 3000)
            process.waitForReadyRead(100);
        // trimmed drops the line feed and any carriage return, leaving a name the port can open.
        devicePath = QString::fromLocal8Bit(process.readLine()).trimmed();
        return !devicePath.isEmpty() && openPort(baud);
    }

    // Also called on its own to reopen the same device after the client closed it, so devicePath
    // must already have been set by start.
    bool openPort(qint32 baud)
    {
        port.setPortName(devicePath);
        port.setBaudRate(baud);
        return port.open(QIODevice::ReadWrite);
    }

    // Writes a line and gathers what comes back until `lines` line feeds or the time is up.
    QByteArray exchange(const QByteArray& line, int lines = 1, int timeoutMs = 2000)
    {
        port.write(line);
        return collect(lines, timeoutMs);
    }

    // Appends whatever arrives until the data holds lines line feeds or timeoutMs has passed. Each
    // wait uses the time left, clamped to at least 1 ms so it never gets zero or a negative value,
    // which waitForReadyRead would read as no time-out. On time-out it returns what it has,
    // possibly nothing, which is how silence is tested.
    QByteArray collect(int lines, int timeoutMs)
    {
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (got.count('\n') < lines && clock.elapsed() < timeoutMs) {
            port.waitForReadyRead(int(std::max<qint64>(1, timeoutMs - clock.elapsed())));
            got += port.readAll();
        }
        return got;
    }

    QProcess process;
    // Kept so openPort can reopen the device after a close.
    QString devicePath;
    QSerialPort port;
};

} // namespace

// QTest runs private slots in declaration order. The three groups test the supply object, the
// in-process port and the separate simulator program.
class TestSimSupply : public QObject {
    Q_OBJECT
private slots:
    void replyTable_data();
    void replyTable();
    void identityAndLimitsAreSettable();
    void limiting_data();
    void limiting();
    void slewFollowsTime();
    void noiseStaysSmallAndOptional();
    void noiseSwitchFromEnvironment_data();
    void noiseSwitchFromEnvironment();

    void portOpensOnlyTheSimulatedName();
    void portRepliesAsynchronouslyAfterLineTime();
    void portAnswersOneLineAtATime();
    void portCloseDropsPendingReplies();
    void portReadTakesPartsAndNoDelayIsQuick();

    void processAnswersOnPseudoTerminal();
    void processFaults_data();
    void processFaults();
    void processGarbageReplacesEveryFifthReply();
    void processTimingFollowsTerminalBaud();
    void processNoiseSwitch();
};

// Each row gives one line sent to a fresh supply at time zero, its exact reply, whether that reply
// must carry an error word, and an optional follow-up query showing whether the line changed
// state. Refused settings are followed by a query that must still show the power-on value: 5 V, 1
// A or output 0.
void TestSimSupply::replyTable_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("rejected");
    QTest::addColumn<QByteArray>("followUp"); // a query sent next, to see what the line did
    QTest::addColumn<QByteArray>("followReply");

    // The reply to an error query when nothing failed. Setting rows append an error query so that
    // success shows up as this line.
    const QByteArray ok = "0,No error\n";
    QTest::newRow("identify") << QByteArray("*IDN?") << QByteArray("KELVANE,L3250-SIM,000001,1.05\n") << false
                              << QByteArray() << QByteArray();
    QTest::newRow("identify lower case") << QByteArray("*idn?") << QByteArray("KELVANE,L3250-SIM,000001,1.05\n")
                                         << false << QByteArray() << QByteArray();
    QTest::newRow("output off at power-on") << QByteArray("OUTP?") << QByteArray("0\n") << false << QByteArray()
                                            << QByteArray();
    QTest::newRow("voltage setpoint") << QByteArray("VOLT?") << QByteArray("5.000\n") << false << QByteArray()
                                      << QByteArray();
    QTest::newRow("current setpoint mixed case") << QByteArray("Curr?") << QByteArray("1.000\n") << false
                                                 << QByteArray() << QByteArray();
    QTest::newRow("trailing carriage return") << QByteArray("VOLT?\r") << QByteArray("5.000\n") << false
                                              << QByteArray() << QByteArray();
    QTest::newRow("measured voltage, output off") << QByteArray("Meas:Volt?") << QByteArray("0.0000\n") << false
                                                  << QByteArray() << QByteArray();
    QTest::newRow("measured current, output off") << QByteArray("MEAS:CURR?") << QByteArray("0.00000\n") << false
                                                  << QByteArray() << QByteArray();
    QTest::newRow("voltmeter") << QByteArray("Meas:DVM?") << QByteArray("3.7000\n") << false << QByteArray()
                               << QByteArray();
    QTest::newRow("two queries in a line") << QByteArray("VOLT?;CURR?") << QByteArray("5.000;1.000\n") << false
                                           << QByteArray() << QByteArray();
    // An empty line gets no reply at all, not even a bare line feed.
    QTest::newRow("empty line") << QByteArray("") << QByteArray() << false << QByteArray() << QByteArray();

    QTest::newRow("voltage set") << QByteArray("VOLT 12.5;:Syst:Err?") << ok << false << QByteArray("VOLT?")
                                 << QByteArray("12.500\n");
    // 32 V is accepted here while 32.001 V below is refused, so the voltage limit is inclusive.
    QTest::newRow("voltage at the maximum") << QByteArray("VOLT 32;:SYST:ERR?") << ok << false << QByteArray("VOLT?")
                                            << QByteArray("32.000\n");
    // Exponent and millivolt forms are both parsed: 5E-1 gives 0.500 and 250mV gives 0.250.
    QTest::newRow("exponent form") << QByteArray("VOLT 5E-1;:SYST:ERR?") << ok << false << QByteArray("VOLT?")
                                   << QByteArray("0.500\n");
    QTest::newRow("with unit") << QByteArray("VOLT 250mV;:SYST:ERR?") << ok << false << QByteArray("VOLT?")
                               << QByteArray("0.250\n");
    QTest::newRow("current set") << QByteArray("Curr 1.5;:Syst:Err?") << ok << false << QByteArray("CURR?")
                                 << QByteArray("1.500\n");
    QTest::newRow("long forms") << QByteArray("SOURCE:VOLTAGE 3;:SYSTEM:ERROR?") << ok << false
                                << QByteArray("volt?") << QByteArray("3.000\n");
    QTest::newRow("output on") << QByteArray("OUTP 1;:SYST:ERR?") << ok << false << QByteArray("OUTP?")
                               << QByteArray("1\n");
    QTest::newRow("sense on") << QByteArray("SYST:SENS 1;:Syst:Err?") << ok << false << QByteArray("SYST:SENS?")
                              << QByteArray("1\n");
    // A setting without an error query gives no reply, yet the follow-up shows that it took
    // effect.
    QTest::newRow("setting without error query") << QByteArray("VOLT 7") << QByteArray() << false
                                                 << QByteArray("VOLT?") << QByteArray("7.000\n");
    QTest::newRow("output on without error query") << QByteArray("OUTP 1") << QByteArray() << false
                                                   << QByteArray("OUTP?") << QByteArray("1\n");

    // Error replies are the SimSupply error constants plus a line feed. The follow-up shows the 5
    // V setpoint unchanged.
    QTest::newRow("voltage too large") << QByteArray("VOLT 32.001;:SYST:ERR?") << SimSupply::ErrorTooLarge + '\n'
                                       << true << QByteArray("VOLT?") << QByteArray("5.000\n");
    QTest::newRow("current too large") << QByteArray("Curr 5.5;:Syst:Err?") << SimSupply::ErrorTooLarge + '\n'
                                       << true << QByteArray("CURR?") << QByteArray("1.000\n");
    // A refused setting answers with its error even without an error query, while an accepted one
    // stays silent.
    QTest::newRow("too large without error query")
        << QByteArray("VOLT 99") << SimSupply::ErrorTooLarge + '\n' << true << QByteArray("VOLT?")
        << QByteArray("5.000\n");
    QTest::newRow("negative") << QByteArray("VOLT -1;:SYST:ERR?") << SimSupply::ErrorTooSmall + '\n' << true
                              << QByteArray("VOLT?") << QByteArray("5.000\n");
    QTest::newRow("malformed number") << QByteArray("VOLT 1.2.3;:SYST:ERR?")
                                      << SimSupply::ErrorInvalidParameter + '\n' << true << QByteArray("VOLT?")
                                      << QByteArray("5.000\n");
    QTest::newRow("wrong unit") << QByteArray("VOLT 2A;:SYST:ERR?") << SimSupply::ErrorInvalidParameter + '\n'
                                << true << QByteArray("VOLT?") << QByteArray("5.000\n");
    // Only 0 and 1 are taken for the output. A 2 is an invalid parameter, and the output stays
    // off.
    QTest::newRow("output value out of set") << QByteArray("OUTP 2;:SYST:ERR?")
                                             << SimSupply::ErrorInvalidParameter + '\n' << true
                                             << QByteArray("OUTP?") << QByteArray("0\n");
    // These rows have no follow-up, since no setpoint could have been changed.
    QTest::newRow("missing parameter") << QByteArray("VOLT;:SYST:ERR?") << SimSupply::ErrorMissingParameter + '\n'
                                       << true << QByteArray() << QByteArray();
    QTest::newRow("unknown header") << QByteArray("VOLTS 5;:SYST:ERR?") << SimSupply::ErrorUndefinedHeader + '\n'
                                    << true << QByteArray() << QByteArray();
    QTest::newRow("unknown query alone") << QByteArray("FOO?") << SimSupply::ErrorUndefinedHeader + '\n' << true
                                         << QByteArray() << QByteArray();
    // Non-ASCII bytes are reported as an undefined header rather than being dropped silently.
    QTest::newRow("garbage bytes") << QByteArray("\x01\xfe\x80") << SimSupply::ErrorUndefinedHeader + '\n' << true
                                   << QByteArray() << QByteArray();
}

void TestSimSupply::replyTable()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, reply);
    QFETCH(bool, rejected);
    QFETCH(QByteArray, followUp);
    QFETCH(QByteArray, followReply);

    SimSupply supply;
    supply.setNoise(false);
    const QByteArray got = supply.handleLine(line, 0.0);
    QCOMPARE(got, reply);
    // The program only knows a refusal by its words; accepted replies must not carry them.
    QCOMPARE(carriesErrorWord(got), rejected);
    if (!followUp.isEmpty())
        QCOMPARE(supply.handleLine(followUp, 0.0), followReply);
    // Errors do not linger into the next line's error query.
    QCOMPARE(supply.handleLine("SYST:ERR?", 0.0), QByteArray("0,No error\n"));
}

// The setters change both the identity fields and the limits. With a 60 V maximum, 50 V is
// accepted, while 0.6 A is above the 0.5 A maximum and leaves the 1 A power-on current setpoint in
// place.
void TestSimSupply::identityAndLimitsAreSettable()
{
    SimSupply supply;
    supply.setNoise(false);
    supply.setModelCode("L3150");
    supply.setSerialNumber("123456");
    supply.setMaxVoltage(60);
    supply.setMaxCurrent(0.5);
    supply.setDvm(1.25);

    // The identity reply has four comma-separated fields, the second holding the model code and
    // the third the serial number.
    const QList<QByteArray> fields = supply.handleLine("*IDN?", 0).trimmed().split(',');
    QCOMPARE(fields.size(), 4);
    QCOMPARE(fields.at(1), QByteArray("L3150"));
    QCOMPARE(fields.at(2), QByteArray("123456"));
    QCOMPARE(supply.handleLine("VOLT 50;:SYST:ERR?", 0), QByteArray("0,No error\n"));
    QCOMPARE(supply.voltageSetpoint(), 50.0);
    QVERIFY(carriesErrorWord(supply.handleLine("CURR 0.6;:SYST:ERR?", 0)));
    QCOMPARE(supply.currentSetpoint(), 1.0);
    // The voltmeter reading is the set value printed with four decimals, so 1.25 gives 1.2500.
    QCOMPARE(supply.handleLine("MEAS:DVM?", 0), QByteArray("1.2500\n"));
}

// Rows give the load resistance in ohms, the four settings as text, and the measured readings
// expected once the output has settled.
void TestSimSupply::limiting_data()
{
    QTest::addColumn<double>("load");
    QTest::addColumn<QByteArray>("volts");
    QTest::addColumn<QByteArray>("amps");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("sense");
    QTest::addColumn<QByteArray>("measVolt");
    QTest::addColumn<QByteArray>("measCurr");
    QTest::addColumn<bool>("currentLimited");

    // 5 V across 10 ohm draws 0.5 A, below the 1 A limit, so the supply stays in constant voltage.
    QTest::newRow("constant voltage") << 10.0 << QByteArray("5") << QByteArray("1") << QByteArray("1")
                                      << QByteArray("1") << QByteArray("5.0000") << QByteArray("0.50000") << false;
    // 12 V into 10 ohm would draw 1.2 A against a 0.5 A limit, so the current is held at 0.5 A and
    // the voltage falls to 0.5 x 10 = 5 V.
    QTest::newRow("current limit") << 10.0 << QByteArray("12") << QByteArray("0.5") << QByteArray("1")
                                   << QByteArray("1") << QByteArray("5.0000") << QByteArray("0.50000") << true;
    // 3 A into 2 ohm gives 6 V, below the 10 V setpoint, so the current limit rules.
    QTest::newRow("heavy load limits") << 2.0 << QByteArray("10") << QByteArray("3") << QByteArray("1")
                                       << QByteArray("1") << QByteArray("6.0000") << QByteArray("3.00000") << true;
    // Without sensing the leads (0.02 ohm) take their share: 5 x 10 / 10.02.
    QTest::newRow("lead drop without sense") << 10.0 << QByteArray("5") << QByteArray("1") << QByteArray("1")
                                             << QByteArray("0") << QByteArray("4.9900") << QByteArray("0.49900")
                                             << false;
    // With the output off, both readings are zero whatever the setpoints.
    QTest::newRow("output off") << 10.0 << QByteArray("5") << QByteArray("1") << QByteArray("0") << QByteArray("1")
                                << QByteArray("0.0000") << QByteArray("0.00000") << false;
}

void TestSimSupply::limiting()
{
    QFETCH(double, load);
    QFETCH(QByteArray, volts);
    QFETCH(QByteArray, amps);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, sense);
    QFETCH(QByteArray, measVolt);
    QFETCH(QByteArray, measCurr);
    QFETCH(bool, currentLimited);

    SimSupply supply;
    supply.setNoise(false);
    supply.setLoad(load);
    const QByteArray ok = "0,No error\n";
    // Each setting carries an error query, so a refused value fails here and not later as a wrong
    // reading.
    QCOMPARE(supply.handleLine("VOLT " + volts + ";:SYST:ERR?", 0), ok);
    QCOMPARE(supply.handleLine("Curr " + amps + ";:Syst:Err?", 0), ok);
    QCOMPARE(supply.handleLine("SYST:SENS " + sense + ";:SYST:ERR?", 0), ok);
    // The output is switched on last, after the setpoints and sense, all at time zero.
    QCOMPARE(supply.handleLine("OUTP " + output + ";:SYST:ERR?", 0), ok);
    // Long enough for any ramp to settle.
    QCOMPARE(supply.handleLine("Meas:Volt?", 10), measVolt + '\n');
    QCOMPARE(supply.handleLine("MEAS:CURR?", 10), measCurr + '\n');
    // currentLimited is true exactly in the two rows where the current limit holds the output.
    QCOMPARE(supply.currentLimited(), currentLimited);
}

void TestSimSupply::slewFollowsTime()
{
    SimSupply supply;
    supply.setNoise(false);
    // 20 V per second; every ramp below is traced from this rate.
    supply.setSlewRate(20);
    // Sense on keeps the lead drop out of the readings, and a 5 A limit keeps current limiting
    // away from 10 V, so each reading is the ramp value itself.
    supply.handleLine("SYST:SENS 1", 0);
    supply.handleLine("CURR 5", 0);
    supply.handleLine("VOLT 10", 0);
    // The ramp starts when the output is switched on, at 1.0 s.
    supply.handleLine("OUTP 1", 1.0);

    QCOMPARE(supply.handleLine("MEAS:VOLT?", 1.0), QByteArray("0.0000\n"));
    // 0.25 s at 20 V/s gives 5 V. With the default load, 5 V then gives 0.5 A.
    QCOMPARE(supply.handleLine("MEAS:VOLT?", 1.25), QByteArray("5.0000\n"));
    QCOMPARE(supply.handleLine("MEAS:CURR?", 1.25), QByteArray("0.50000\n"));
    // A clock that steps back moves nothing.
    QCOMPARE(supply.handleLine("MEAS:VOLT?", 1.1), QByteArray("5.0000\n"));
    // A new setpoint mid-ramp turns the ramp around from where the output stands.
    supply.handleLine("VOLT 2", 1.25);
    // Starting from 5 V at 1.25 s and heading for 2 V, 0.05 s at 20 V/s takes off 1 V, giving 4 V.
    // By 2.0 s the 3 V fall has long finished.
    QCOMPARE(supply.handleLine("MEAS:VOLT?", 1.3), QByteArray("4.0000\n"));
    QCOMPARE(supply.handleLine("MEAS:VOLT?", 2.0), QByteArray("2.0000\n"));
    supply.handleLine("VOLT 10", 2.0);
    // The 8 V rise takes 0.4 s, so the output has settled well before 5.0 s.
    QCOMPARE(supply.handleLine("MEAS:VOLT?", 5.0), QByteArray("10.0000\n"));
    // Switching off ramps down too, and the setpoints stay.
    supply.handleLine("OUTP 0", 5.0);
    // Ramping down from 10 V, 0.25 s takes off 5 V. The remaining 5 V are gone by 6.0 s.
    QCOMPARE(supply.handleLine("MEAS:VOLT?", 5.25), QByteArray("5.0000\n"));
    QCOMPARE(supply.handleLine("MEAS:VOLT?", 6.0), QByteArray("0.0000\n"));
    QCOMPARE(supply.handleLine("VOLT?", 6.0), QByteArray("10.000\n"));
    // presentVoltage gives the output's value at a given time without sending a line.
    QCOMPARE(supply.presentVoltage(6.0), 0.0);
}

void TestSimSupply::noiseStaysSmallAndOptional()
{
    SimSupply supply;
    QVERIFY(supply.noise()); // a new supply looks alive
    QVERIFY(!supply.output()); // and starts with its output off
    // With the slew rate at 0, the first reading at 1 s is already at the setpoint, so every
    // sample can be checked against 5 V and 0.5 A.
    supply.setSlewRate(0);
    supply.setDvm(3.7);
    supply.handleLine("OUTP 1;:SYST:SENS 1", 0);

    // A few counts of the last digit around the true value, and not always the same.
    QSet<QByteArray> volts, amps;
    double dvmLow = 100, dvmHigh = 0, previousDvm = -1, largestDvmStep = 0;
    for (int i = 0; i < 400; ++i) {
        const double t = 1 + i * 0.5;
        const QByteArray v = supply.handleLine("MEAS:VOLT?", t);
        const QByteArray a = supply.handleLine("MEAS:CURR?", t);
        // 3.01e-4 allows three counts of the last printed digit, 0.0001 V, plus rounding slack.
        // The current bound works the same way for its fifth decimal.
        QVERIFY2(qAbs(v.toDouble() - 5.0) <= 3.01e-4, v.constData());
        QVERIFY2(qAbs(a.toDouble() - 0.5) <= 3.01e-5, a.constData());
        volts.insert(v);
        amps.insert(a);
        const double dvm = supply.handleLine("MEAS:DVM?", t).toDouble();
        // The voltmeter may wander by DvmDrift on top of the same three counts of noise.
        QVERIFY2(qAbs(dvm - 3.7) <= SimSupply::DvmDrift + 3.01e-4, QByteArray::number(dvm).constData());
        dvmLow = qMin(dvmLow, dvm);
        dvmHigh = qMax(dvmHigh, dvm);
        // previousDvm starts at -1 as a marker, so the first reading records no step.
        if (previousDvm >= 0)
            largestDvmStep = qMax(largestDvmStep, qAbs(dvm - previousDvm));
        previousDvm = dvm;
    }
    // More than two distinct strings show that the noise varies from sample to sample instead of
    // being a fixed offset.
    QVERIFY(volts.size() > 2);
    QVERIFY(amps.size() > 2);
    // The voltmeter input drifts visibly over minutes, but smoothly: half a second moves
    // it by a few millivolts at most.
    QVERIFY2(dvmHigh - dvmLow > 0.1, QByteArray::number(dvmHigh - dvmLow).constData());
    QVERIFY2(largestDvmStep < 0.03, QByteArray::number(largestDvmStep).constData());

    // Noise never makes a sign appear on a zero reading.
    supply.handleLine("OUTP 0", 300);
    for (int i = 0; i < 20; ++i)
        QVERIFY(!supply.handleLine("MEAS:CURR?", 300 + i).contains('-'));

    // Off: exact readings, the same at every instant.
    supply.setNoise(false);
    supply.handleLine("OUTP 1", 400);
    for (const double t : {401.0, 433.3, 517.9}) {
        // Three unrelated times give identical readings, so with noise off the answers no longer
        // depend on the clock. The three answers on one line come back joined by semicolons.
        QCOMPARE(supply.handleLine("MEAS:VOLT?;MEAS:CURR?;MEAS:DVM?", t), QByteArray("5.0000;0.50000;3.7000\n"));
    }
}

// A null value marks the row where the variable is unset, which leaves noise on. 0 and Off turn
// noise off, and 1 keeps it on.
void TestSimSupply::noiseSwitchFromEnvironment_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("noise");
    QTest::newRow("unset") << QByteArray() << true;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("off") << QByteArray("Off") << false;
    QTest::newRow("1") << QByteArray("1") << true;
}

// Reads the noise flag of a new SimSupply and of the supply inside a new SimPort, then restores
// the variable before comparing, since a failing QCOMPARE returns at once and would otherwise
// leave the environment changed for later tests.
void TestSimSupply::noiseSwitchFromEnvironment()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, noise);
    const QByteArray saved = qgetenv("KELVANE_SIM_NOISE");
    // wasSet is read separately, because an unset variable and one set to nothing give the same
    // empty qgetenv result.
    const bool wasSet = qEnvironmentVariableIsSet("KELVANE_SIM_NOISE");
    if (value.isNull())
        qunsetenv("KELVANE_SIM_NOISE");
    else
        qputenv("KELVANE_SIM_NOISE", value);
    const bool got = SimSupply().noise();
    const bool portGot = SimPort().supply().noise();
    if (wasSet)
        qputenv("KELVANE_SIM_NOISE", saved);
    else
        qunsetenv("KELVANE_SIM_NOISE");
    QCOMPARE(got, noise);
    QCOMPARE(portGot, noise);
}

// Runs the simulator twice, with and without --no-noise, reading the voltmeter twelve times each.
// The quiet run must give one identical reading, the noisy run at least two distinct ones, and all
// must stay within drift and noise of 2 V.
void TestSimSupply::processNoiseSwitch()
{
    if (!QFileInfo::exists(SimProcess::program()))
        QSKIP("kelvane-sim is not built");
    for (const bool quiet : {false, true}) {
        SimProcess sim;
        QStringList args{QStringLiteral("--no-delay"), QStringLiteral("--dvm"), QStringLiteral("2")};
        if (quiet)
            args << QStringLiteral("--no-noise");
        QVERIFY(sim.start(args));
        QSet<QByteArray> readings;
        for (int i = 0; i < 12; ++i) {
            const QByteArray r = sim.exchange("MEAS:DVM?\n");
            QVERIFY2(qAbs(r.toDouble() - 2.0) <= SimSupply::DvmDrift + 3.01e-4, r.constData());
            readings.insert(r);
        }
        if (quiet)
            QCOMPARE(readings, QSet<QByteArray>{"2.0000\n"});
        else
            QVERIFY(readings.size() > 1);
    }
}

// A closed port refuses writes with -1. A name other than the simulated one fails with ENOENT and
// leaves the port closed. Both //./sim and SIM open, and a baud rate of 0 falls back to 9600.
void TestSimSupply::portOpensOnlyTheSimulatedName()
{
    SimPort port;
    QCOMPARE(port.write("*IDN?\n"), qint64(-1));
    QVERIFY(!port.open(QStringLiteral("ttyUSB0"), 9600));
    QCOMPARE(port.errorNumber(), ENOENT);
    QVERIFY(!port.isOpen());
    QVERIFY(port.open(QStringLiteral("//./sim"), 19200));
    QCOMPARE(port.errorNumber(), 0);
    QCOMPARE(port.baudRate(), 19200);
    QVERIFY(port.open(QStringLiteral("SIM"), 0));
    QCOMPARE(port.baudRate(), 9600);
}

void TestSimSupply::portRepliesAsynchronouslyAfterLineTime()
{
    SimPort port;
    QVERIFY(port.open(SimPort::PortName, 9600));
    // QSignalSpy::wait runs the event loop until readyRead fires or two seconds pass.
    QSignalSpy spy(&port, &PowerPort::readyRead);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(port.write("*IDN?\n"), qint64(6));
    QCOMPARE(port.bytesAvailable(), qint64(0)); // never from inside write()
    QVERIFY(spy.wait(2000));
    const qint64 elapsed = clock.elapsed();
    const QByteArray reply = port.read(port.bytesAvailable());
    QCOMPARE(reply, QByteArray("KELVANE,L3250-SIM,000001,1.05\n"));
    // (6 + 30 bytes) x 10 bits at 9600 baud is 37.5 ms, plus the processing time.
    QVERIFY2(elapsed >= 38, QByteArray::number(elapsed).constData());
    // The upper bound only catches a reply held far too long. The lower bound checks the line-time
    // figure.
    QVERIFY2(elapsed < 1000, QByteArray::number(elapsed).constData());

    // The replies carry the supply's state, which tests and tools can read.
    port.write("VOLT 9;:SYST:ERR?\n");
    QVERIFY(spy.wait(2000));
    QCOMPARE(port.read(100), QByteArray("0,No error\n"));
    // supply() gives the port's own SimSupply, so the setting sent over the port is visible there.
    QCOMPARE(port.supply().voltageSetpoint(), 9.0);
}

// The first write holds three complete lines and a partial VOL, which the second write completes,
// so four lines are pending. VOLT 7 gets no reply, yet CURR? and the final VOLT? still answer, the
// last showing 7.000. Each readyRead delivers exactly one line, and 115200 baud keeps the line
// times short.
void TestSimSupply::portAnswersOneLineAtATime()
{
    SimPort port;
    QVERIFY(port.open(SimPort::PortName, 115200));
    QByteArray received;
    QList<int> linesPerSignal;
    connect(&port, &PowerPort::readyRead, this, [&] {
        const QByteArray chunk = port.read(port.bytesAvailable());
        linesPerSignal << int(chunk.count('\n'));
        received += chunk;
    });
    // A setting without reply must not hold up the lines behind it; a partial line waits.
    port.write("VOLT?\nVOLT 7\nCURR?\nVOL");
    port.write("T?\n");
    QCOMPARE(port.pendingLines(), 4);
    // QTRY_COMPARE_WITH_TIMEOUT keeps the event loop running while it retries, for up to 2 s.
    QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("5.000\n1.000\n7.000\n"), 2000);
    QCOMPARE(linesPerSignal, QList<int>({1, 1, 1}));
    QCOMPARE(port.pendingLines(), 0);
}

// Closing with two replies pending discards them. At 9600 baud, *IDN? with its 30-byte reply takes
// 37.5 ms and VOLT? with its reply 12.5 ms, so 150 ms after reopening is past both, yet no
// readyRead fired and nothing is buffered.
void TestSimSupply::portCloseDropsPendingReplies()
{
    SimPort port;
    QVERIFY(port.open(SimPort::PortName, 9600));
    QSignalSpy spy(&port, &PowerPort::readyRead);
    port.write("*IDN?\nVOLT?\n");
    port.close();
    QVERIFY(!port.isOpen());
    QVERIFY(port.open(SimPort::PortName, 9600));
    QTest::qWait(150);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(port.bytesAvailable(), qint64(0));
    // The instrument itself keeps its state across the reopen.
    port.write("OUTP 1\n");
    port.write("OUTP?\n");
    QVERIFY(spy.wait(2000));
    QCOMPARE(port.read(10), QByteArray("1\n"));
}

// Noise off makes the 3.7000 reading exact. At 300 baud the 10 bytes sent and 7 received would
// take about 567 ms on the line, but no-delay brings the answer in under 100 ms.
void TestSimSupply::portReadTakesPartsAndNoDelayIsQuick()
{
    SimPort port;
    port.supply().setNoise(false);
    port.setNoDelay(true);
    QVERIFY(port.open(SimPort::PortName, 300)); // slow line, but no delay asked for
    QSignalSpy spy(&port, &PowerPort::readyRead);
    QElapsedTimer clock;
    clock.start();
    port.write("Meas:DVM?\n");
    QCOMPARE(port.bytesAvailable(), qint64(0));
    QVERIFY(spy.wait(1000));
    QVERIFY2(clock.elapsed() < 100, QByteArray::number(clock.elapsed()).constData());
    // read returns at most the count asked for and keeps the rest: 0 gives nothing, 2 gives "3."
    // and leaves 5 bytes, and reading past the end gives nothing.
    QCOMPARE(port.read(0), QByteArray());
    QCOMPARE(port.read(2), QByteArray("3."));
    QCOMPARE(port.bytesAvailable(), qint64(5));
    QCOMPARE(port.read(100), QByteArray("7000\n"));
    QCOMPARE(port.read(100), QByteArray());

    // A responder replaces the supply's answers (fault injection); empty means silence.
    port.setResponder([](const QByteArray& line) { return line == "X" ? QByteArray() : "echo " + line + '\n'; });
    // X gets the empty answer, so nothing is sent for it and the first readyRead carries only Y's
    // echo.
    port.write("X\nY\n");
    QVERIFY(spy.wait(1000));
    QCOMPARE(port.read(100), QByteArray("echo Y\n"));
}

void TestSimSupply::processAnswersOnPseudoTerminal()
{
    if (!QFileInfo::exists(SimProcess::program()))
        QSKIP("kelvane-sim is not built");
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--model"), QStringLiteral("L3350"), QStringLiteral("--vmax"),
                       QStringLiteral("60"), QStringLiteral("--dvm"), QStringLiteral("1.5"),
                       QStringLiteral("--no-noise")}));
    QVERIFY(sim.devicePath.startsWith(QLatin1String("/dev/")));
    // --model replaces the second identity field, which then has no -SIM suffix.
    QCOMPARE(sim.exchange("*IDN?\n"), QByteArray("KELVANE,L3350,000001,1.05\n"));
    // 45 V would be refused at the default limit, where 32.001 V already is, so acceptance shows
    // --vmax took effect.
    QCOMPARE(sim.exchange("VOLT 45;:Syst:Err?\n"), QByteArray("0,No error\n"));
    QCOMPARE(sim.exchange("Meas:DVM?\n"), QByteArray("1.5000\n"));

    // The client closing and opening again finds the instrument as it left it, and no
    // reply that was still on its way when it closed.
    sim.port.write("*IDN?\n");
    // Waiting until *IDN? is written means its reply is still pending when the port closes. The
    // 800 ms then lets that reply come due while no client is connected.
    sim.port.waitForBytesWritten(500);
    sim.port.close();
    QTest::qWait(800);
    QVERIFY(sim.openPort(QSerialPort::Baud9600));
    // Only VOLT?'s answer arrives, so the pending *IDN? reply was dropped and the 45 V setpoint
    // kept.
    QCOMPARE(sim.exchange("VOLT?\n"), QByteArray("45.000\n"));

    // terminate asks the child to stop, with SIGTERM on Unix. A normal exit with code 0 shows that
    // the simulator handles it.
    sim.process.terminate();
    QVERIFY(sim.process.waitForFinished(3000));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
}

void TestSimSupply::processFaults_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArrayList>("replies"); // empty: nothing may come back

    const QByteArray ok = "0,No error\n";
    const QByteArray setting = "VOLT 3;:SYST:ERR?\n";
    // --reject 2 refuses the first two settings, first as too large and then as an invalid
    // parameter, and accepts the third. The opening query is answered normally, and the last VOLT?
    // shows 3 V from the accepted setting.
    QTest::newRow("reject first settings")
        << QStringList{"--reject", "2"} << QByteArrayList{"VOLT?\n", setting, setting, setting, "VOLT?\n"}
        << QByteArrayList{"5.000\n", SimSupply::ErrorTooLarge + '\n', SimSupply::ErrorInvalidParameter + '\n', ok,
                          "3.000\n"};
    // --reject-every 2 refuses every second line, queries included: first as too large, then as an
    // invalid parameter.
    QTest::newRow("reject every second line")
        << QStringList{"--reject-every", "2"} << QByteArrayList{"VOLT?\n", "VOLT?\n", "VOLT?\n", "CURR?\n"}
        << QByteArrayList{"5.000\n", SimSupply::ErrorTooLarge + '\n', "5.000\n",
                          SimSupply::ErrorInvalidParameter + '\n'};
    // An empty expected reply means nothing may come back within processFaults' short 300 ms wait.
    QTest::newRow("silent") << QStringList{"--silent"} << QByteArrayList{"*IDN?\n"} << QByteArrayList{""};
    QTest::newRow("silent after two") << QStringList{"--silent-after", "2"}
                                      << QByteArrayList{"VOLT?\n", "CURR?\n", "VOLT?\n"}
                                      << QByteArrayList{"5.000\n", "1.000\n", ""};
    // --double sends every reply twice.
    QTest::newRow("double") << QStringList{"--double"} << QByteArrayList{"VOLT?\n"}
                            << QByteArrayList{"5.000\n5.000\n"};
}

void TestSimSupply::processFaults()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArrayList, replies);
    if (!QFileInfo::exists(SimProcess::program()))
        QSKIP("kelvane-sim is not built");

    SimProcess sim;
    // The arguments are extended on the fetched copy, and --no-delay keeps the exchanges quick.
    QVERIFY(sim.start(args << QStringLiteral("--no-delay")));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& expected = replies.at(i);
        // Waits for as many line feeds as the expected reply holds, at least one, so a doubled
        // reply is gathered whole while a silent one only takes the 300 ms time-out.
        const int count = qMax<int>(1, int(expected.count('\n')));
        const QByteArray got = sim.exchange(lines.at(i), count, expected.isEmpty() ? 300 : 2000);
        QCOMPARE(got, expected);
    }
}

// With --garbage, four normal replies come first. The fifth is a single line with no digits and no
// error word, and after it replies are normal again.
void TestSimSupply::processGarbageReplacesEveryFifthReply()
{
    if (!QFileInfo::exists(SimProcess::program()))
        QSKIP("kelvane-sim is not built");
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--garbage"), QStringLiteral("--no-delay")}));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(sim.exchange("VOLT?\n"), QByteArray("5.000\n"));
    const QByteArray garbage = sim.exchange("VOLT?\n");
    QCOMPARE(garbage.count('\n'), 1);
    QVERIFY(garbage.endsWith('\n'));
    QVERIFY(garbage != "5.000\n");
    // Garbage is neither a number nor a refusal: the program must take it as a bad reply.
    QVERIFY(!carriesErrorWord(garbage));
    QVERIFY(std::none_of(garbage.begin(), garbage.end(), [](char c) { return c >= '0' && c <= '9'; }));
    QCOMPARE(sim.exchange("VOLT?\n"), QByteArray("5.000\n"));
}

void TestSimSupply::processTimingFollowsTerminalBaud()
{
    if (!QFileInfo::exists(SimProcess::program()))
        QSKIP("kelvane-sim is not built");
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("lines.log"));
    SimProcess sim;
    // --split sends each reply in two parts and --log records the received lines in a file. The
    // port opens at 2400 baud.
    QVERIFY(sim.start({QStringLiteral("--split"), QStringLiteral("--log"), log}, QSerialPort::Baud2400));

    // At 2400 baud, "*IDN?\n" and its 30-byte reply take 150 ms on the line.
    QElapsedTimer clock;
    clock.start();
    sim.port.write("*IDN?\n");
    QByteArray first;
    // Reads until the first non-empty chunk arrives. That chunk must lack the line feed, and
    // collect then waits for the rest.
    while (first.isEmpty() && clock.elapsed() < 2000) {
        sim.port.waitForReadyRead(2000);
        first = sim.port.readAll();
    }
    // Split: the first part comes without its line feed, the rest follows.
    QVERIFY(!first.isEmpty());
    QVERIFY(!first.contains('\n'));
    const QByteArray whole = first + sim.collect(1, 2000);
    QVERIFY2(clock.elapsed() >= 150, QByteArray::number(clock.elapsed()).constData());
    QCOMPARE(whole, QByteArray("KELVANE,L3250-SIM,000001,1.05\n"));

    // The client changes the line speed; the simulator follows it.
    sim.port.setBaudRate(QSerialPort::Baud115200);
    clock.restart();
    QCOMPARE(sim.exchange("*IDN?\n"), whole);
    // At 115200 baud the same 36 bytes take about 3 ms, so 120 ms is far below the 150 ms the old
    // speed needed.
    QVERIFY2(clock.elapsed() < 120, QByteArray::number(clock.elapsed()).constData());

    // The literal sends a backslash, an x, a tab and byte 0x01 inside the number, which is refused
    // as an invalid parameter.
    QCOMPARE(sim.exchange("Volt 1\\x\t\x01;:SYST:ERR?\n"), SimSupply::ErrorInvalidParameter + '\n');
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The log holds the received lines in order, with the backslash doubled and the tab and
    // control byte written as escapes, so each logged line stays on one line of the file.
    QCOMPARE(file.readAll(), QByteArray("*IDN?\n*IDN?\nVolt 1\\\\x\\t\\x01;:SYST:ERR?\n"));
}

// The test runs without a GUI application object. The moc include supplies the Q_OBJECT code for
// the class defined in this file.
QTEST_GUILESS_MAIN(TestSimSupply)
#include "tst_sim_supply.moc"
