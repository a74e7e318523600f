// The data log in the whole program: rows traced back to the polls a scripted instrument
// answered, the ways of turning it on and off, failures that stop only the log, and a
// program killed while logging.
#include "app/ErrorDisplay.h"
#include "app/TForm_Main.h"
#include "panel/SevenSegmentReadout.h"
#include "support/ProgramFolder.h"
#include "support/PtyPair.h"
#include "support/SmallDisk.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <csignal>

namespace {

const QByteArray Header = "time,voltage,current,dvm,set_voltage,set_current,output";

QString portNameFor(const QString& slavePath)
{
    return slavePath.size() <= 11 ? slavePath : QDir(QStringLiteral("/dev")).relativeFilePath(slavePath);
}

// Reads the expected line and answers it; empty when the program asked as expected.
QString answer(PtyPair& pty, const QByteArray& expected, const QByteArray& reply)
{
    const QByteArray got = pty.readLine(15000);
    if (got != expected)
        return QStringLiteral("expected %1, got %2").arg(QString::fromLatin1(expected.trimmed()), QString::fromLatin1(got.trimmed()));
    pty.write(reply);
    return {};
}

QString answerStartUp(PtyPair& pty)
{
    const QList<std::pair<QByteArray, QByteArray>> exchange = {{"*IDN?\n", "KELVANE,L3250-SIM,000001,1.05\n"},
        {"OUTP?\n", "0\n"}, {"VOLT?\n", "12.5\n"}, {"CURR?\n", "1.25\n"}, {"MEAS:DVM?\n", "3.3\n"}};
    for (const auto& [sent, reply] : exchange)
        if (const QString problem = answer(pty, sent, reply); !problem.isEmpty())
            return problem;
    return {};
}

struct Cycle {
    QByteArray volt, curr, dvm;
};

QString answerCycle(PtyPair& pty, const Cycle& cycle)
{
    for (const auto& [sent, reply] :
        {std::pair {QByteArray("Meas:Volt?\n"), cycle.volt}, {"MEAS:CURR?\n", cycle.curr}, {"MEAS:DVM?\n", cycle.dvm}})
        if (const QString problem = answer(pty, sent, reply); !problem.isEmpty())
            return problem;
    return {};
}

QStringList csvFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*")}, QDir::Files | QDir::Hidden, QDir::Name);
}

// The rows of a log file without their time, after checking the header and every time.
QList<QByteArray> rowsOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QByteArray("cannot read ") + path.toLocal8Bit()};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.takeFirst() != Header)
        return {"no header"};
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    static const QRegularExpression time(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,)"));
    QList<QByteArray> rows;
    for (const QByteArray& line : lines) {
        const QRegularExpressionMatch m = time.match(QString::fromLatin1(line));
        rows << (m.hasMatch() ? line.mid(m.capturedLength()) : "bad time: " + line);
    }
    return rows;
}

struct Program {
    PtyPair pty;
    ProgramFolder folder;
    std::unique_ptr<TForm_Main> form;

    void start(const QStringList& iniLines)
    {
        folder.writeConfig(portNameFor(pty.slavePath()));
        QFile ini(folder.file("Kelvane.ini"));
        if (!iniLines.isEmpty() && ini.open(QIODevice::WriteOnly))
            ini.write(iniLines.join('\n').toUtf8() + '\n');
        ini.close();
        form = std::make_unique<TForm_Main>(folder.path());
        form->show();
    }
};

} // namespace

class TestDataLog : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_messages.clear();
        setMessageHook([this](const QString& text) { m_messages << text; });
    }
    void cleanup() { setMessageHook({}); }

    // One row per voltage reply followed by the current reply of its cycle, the texts as
    // the instrument sent them; a cycle with a skipped voltage or current gives none.
    // Unchecking "Log readings" stops the rows at once; checking it again starts a new file.
    void rowsComeFromOneCycle()
    {
        Program program;
        program.start({"[Log]", "Enabled=true", "MaxMB=0.5"});
        TForm_Main& form = *program.form;
        const QString folder = program.folder.file("Log");
        QVERIFY(QTest::qWaitFor([&] { return form.isLogging(); }, 10000));
        QVERIFY(form.actionLogReadings->isChecked());
        QVERIFY(form.tbLogReadings->isChecked());
        QCOMPARE(csvFiles(folder).size(), 1);
        QCOMPARE(form.statusLogPanel->text(), "Logging: " + csvFiles(folder).first());
        // In the tool bar row after Help, clear of Output Off beside it.
        const QRect help(form.tbHelp->mapTo(&form, QPoint(0, 0)), form.tbHelp->size());
        const QRect log = form.tbLogReadings->geometry();
        QVERIFY(log.left() > help.right() && log.top() < help.bottom() && log.bottom() > help.top());
        QVERIFY(log.right() < form.Button_OutputOff->geometry().left());
        // A run disables the tool bar, not the log's switch.
        form.TeThemeGroupBox_ToolBar->setEnabled(false);
        QVERIFY(form.tbLogReadings->isEnabled());
        form.TeThemeGroupBox_ToolBar->setEnabled(true);
        QCOMPARE(answerStartUp(program.pty), QString());

        const QList<Cycle> cycles = {
            {"1.001\r\n", "0.101 \n", "5.01\n"},
            {"1.002\n", "--\n", "5.02\n"}, // a current without a digit: skipped
            {"nothing\n", "0.103\n", "5.03\n"}, // a voltage without a digit: skipped
            {"+1.004E+00\n", "0.104\n", "5.04\n"},
        };
        for (const Cycle& cycle : cycles)
            QCOMPARE(answerCycle(program.pty, cycle), QString());
        // The next cycle's voltage shows that the last current has been handled.
        QCOMPARE(program.pty.readLine(15000), QByteArray("Meas:Volt?\n"));
        const QByteArray set = "," + form.iSevenSegmentAnalog_SteupVoltage->displayText().toLatin1() + ","
            + form.iSevenSegmentAnalog_SteupCurrent->displayText().toLatin1() + ",0";
        QCOMPARE(form.iSevenSegmentAnalog_SteupVoltage->displayText().toDouble(), 12.5);
        form.actionLogReadings->trigger();
        QVERIFY(!form.isLogging());
        QVERIFY(!form.tbLogReadings->isChecked());
        QCOMPARE(QSettings(program.folder.file("Kelvane.ini"), QSettings::IniFormat).value("Log/Enabled").toBool(), false);
        program.pty.write("9.999\n");
        QCOMPARE(answer(program.pty, "MEAS:CURR?\n", "0.999\n"), QString());
        QCOMPARE(program.pty.readLine(15000), QByteArray("MEAS:DVM?\n"));

        const QStringList first = csvFiles(folder);
        QCOMPARE(first.size(), 1);
        QCOMPARE(rowsOf(folder + "/" + first[0]),
            (QList<QByteArray> {"1.001,0.101,3.3" + set, "+1.004E+00,0.104,5.03" + set}));

        form.tbLogReadings->click();
        QVERIFY(form.isLogging());
        QVERIFY(form.actionLogReadings->isChecked());
        program.pty.write("5.06\n");
        QCOMPARE(answerCycle(program.pty, {"1.007\n", "0.107\n", "5.07\n"}), QString());
        QCOMPARE(program.pty.readLine(15000), QByteArray("Meas:Volt?\n"));
        form.close();
        const QStringList files = csvFiles(folder);
        QCOMPARE(files.size(), 2);
        QCOMPARE(rowsOf(folder + "/" + files[1]), (QList<QByteArray> {"1.007,0.107,5.06" + set}));
        // The skipped replies are the link's to report; the log says nothing.
        QVERIFY2(m_messages.filter("Logging").isEmpty(), qPrintable(m_messages.join('\n')));
        QCOMPARE(QSettings(program.folder.file("Kelvane.ini"), QSettings::IniFormat).value("Log/MaxMB").toString(), "0.5");
    }

    // Where the log goes by Kelvane.ini, and what a folder that cannot be written or a
    // size that cannot be read does: one message each, and polling goes on.
    void startRoutes_data()
    {
        QTest::addColumn<QStringList>("ini");
        QTest::addColumn<QString>("folder"); // relative to the program folder; empty: no log
        QTest::addColumn<int>("files"); // after three reading pairs
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("off by default") << QStringList() << QString() << 0 << QStringList();
        QTest::newRow("Enabled=false") << QStringList {"[Log]", "Enabled=false"} << QString() << 0 << QStringList();
        QTest::newRow("relative Folder") << QStringList {"[Log]", "Enabled=true", "Folder=logs/bench 1"} << "logs/bench 1" << 1
                                         << QStringList();
        // 100 bytes: the header and one row reach it, so every row closes its file.
        QTest::newRow("fractional MaxMB") << QStringList {"[Log]", "Enabled=true", "MaxMB=0.0001"} << "Log" << 3
                                          << QStringList();
        QTest::newRow("MaxMB with a comma") << QStringList {"[Log]", "Enabled=true", "MaxMB=\"1,5\""} << "Log" << 1
                                            << QStringList {"Kelvane.ini, [Log] MaxMB: \"1,5\" is not a size in MB; 100 is used."};
        QTest::newRow("Folder under a file") << QStringList {"[Log]", "Enabled=true", "Folder=Config.dat/Log"} << QString() << 0
                                             << QStringList {"Logging stopped: %1/Config.dat/Log: Not a directory"};
    }
    void startRoutes()
    {
        QFETCH(QStringList, ini);
        QFETCH(QString, folder);
        QFETCH(int, files);
        QFETCH(QStringList, messages);
        Program program;
        program.start(ini);
        QCOMPARE(answerStartUp(program.pty), QString());
        for (const QByteArray volt : {"2.5\n", "2.6\n", "2.7\n"})
            QCOMPARE(answerCycle(program.pty, {volt, "0.5\n", "3.3\n"}), QString());
        QCOMPARE(program.pty.readLine(15000), QByteArray("Meas:Volt?\n"));
        TForm_Main& form = *program.form;
        QCOMPARE(form.isLogging(), !folder.isEmpty());
        QCOMPARE(form.actionLogReadings->isChecked(), !folder.isEmpty());
        for (QString& message : messages)
            message.replace("%1", program.folder.path());
        QCOMPARE(m_messages, messages);
        if (!folder.isEmpty()) {
            const QString path = program.folder.file(folder);
            QCOMPARE(QDir(form.logFolder()).absolutePath(), QDir(path).absolutePath());
            const QStringList names = csvFiles(path);
            QCOMPARE(names.size(), files);
            QList<QByteArray> rows;
            for (const QString& name : names)
                rows << rowsOf(path + "/" + name);
            QCOMPARE(rows.size(), 3);
            QVERIFY2(rows[0].startsWith("2.5,0.5,") && rows[2].startsWith("2.7,0.5,"), rows.join('\n').constData());
        } else if (!messages.isEmpty()) {
            QCOMPARE(form.statusLogPanel->text(), messages.first());
        }
        if (folder.isEmpty())
            QVERIFY(!QFileInfo::exists(program.folder.file("Log")));
    }

    // A read-only disk at start and a disk that fills while logging: one message naming
    // the file and the system's reason, in the status bar too, the action unchecked, and
    // polling goes on.
    void failingDisk_data()
    {
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only at start") << QByteArray("size=64k") << true << "Read-only file system";
        QTest::newRow("full while logging") << QByteArray("size=4k") << false << "No space left on device";
    }
    void failingDisk()
    {
        QFETCH(QByteArray, options);
        QFETCH(bool, readOnly);
        QFETCH(QString, reason);
        SmallDisk disk(options.constData(), readOnly ? MS_RDONLY : 0);
        if (!disk.mounted)
            QSKIP("no tmpfs can be mounted here (needs root): a read-only or full disk is not tried");
        Program program;
        program.start({"[Log]", "Enabled=true", "Folder=" + disk.dir.path()});
        TForm_Main& form = *program.form;
        QCOMPARE(answerStartUp(program.pty), QString());
        for (int i = 0; i < 400 && m_messages.isEmpty(); ++i)
            QCOMPARE(answerCycle(program.pty, {"1." + QByteArray::number(1000 + i) + "\n", "0.25\n", "3.3\n"}), QString());
        QCOMPARE(m_messages.size(), 1);
        const QString message = m_messages.first();
        QVERIFY2(message.startsWith("Logging stopped: " + disk.dir.path() + "/kelvane-") && message.endsWith(".csv: " + reason),
            qPrintable(message));
        QCOMPARE(form.statusLogPanel->text(), message);
        QVERIFY(!form.isLogging());
        QVERIFY(!form.actionLogReadings->isChecked());
        QVERIFY(!form.tbLogReadings->isChecked());
        // The next cycle is polled and shown as ever, and the log says nothing more.
        QCOMPARE(answerCycle(program.pty, {"7.777\n", "0.777\n", "1.5\n"}), QString());
        QCOMPARE(program.pty.readLine(15000), QByteArray("Meas:Volt?\n"));
        QCOMPARE(form.iSevenSegmentAnalog_PresentVoltage->value(), 7.777);
        QCOMPARE(m_messages.size(), 1);
    }

    // The real program with --log, killed while it polls: every whole line is a row that
    // came from one cycle, in order, and the rows reach the last cycle answered.
    void killedWhileLogging()
    {
        ProgramFolder folder;
        PtyPair pty;
        folder.writeConfig(portNameFor(pty.slavePath()));
        const QString exe = folder.file("kelvane");
        QVERIFY(QFile::copy(QStringLiteral(KELVANE_PROGRAM_DIR "/kelvane"), exe));
        QTemporaryDir logDir;
        const QString log = logDir.filePath("made/by --log");
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(exe, {QStringLiteral("--log"), log});
        QVERIFY(process.waitForStarted(10000));
        QCOMPARE(answerStartUp(pty), QString());
        QList<QByteArray> expected;
        const int cycles = 40;
        for (int i = 0; i < cycles; ++i) {
            const QByteArray volt = "1." + QByteArray::number(1000 + i);
            const QByteArray curr = "0." + QByteArray::number(2000 + i);
            QCOMPARE(answerCycle(pty, {volt + "\n", curr + "\n", "4." + QByteArray::number(i) + "\n"}), QString());
            expected << volt + "," + curr + "," + (i ? "4." + QByteArray::number(i - 1) : QByteArray("3.3"));
        }
        QCOMPARE(pty.readLine(15000), QByteArray("Meas:Volt?\n"));
        ::kill(pid_t(process.processId()), SIGKILL);
        QVERIFY(process.waitForFinished(15000));

        const QStringList files = csvFiles(log);
        QCOMPARE(files.size(), 1);
        // Each row reached the system before the next poll was written, so none is lost.
        QList<QByteArray> rows = rowsOf(log + "/" + files.first());
        QCOMPARE(rows.size(), cycles);
        for (int i = 0; i < cycles; ++i)
            QCOMPARE(rows[i], expected[i] + ",12.5000,1.2500,0");
        QVERIFY(!QFile::exists(folder.file("Kelvane.ini")));
    }

    // --config-dir DIR: the default Log/ is in DIR beside Config.dat and Kelvane.ini, and
    // nothing goes into the program folder. SIGTERM ends the file with its last row whole.
    void configDirKeepsTheLog()
    {
        ProgramFolder program;
        PtyPair pty;
        program.writeConfig(portNameFor(pty.slavePath()));
        const QString exe = program.file("kelvane");
        QVERIFY(QFile::copy(QStringLiteral(KELVANE_PROGRAM_DIR "/kelvane"), exe));
        QTemporaryDir work;
        const QString dir = work.filePath("station 2");
        QVERIFY(QDir().mkpath(dir));
        QFile ini(QDir(dir).filePath("Kelvane.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Log]\nEnabled=true\n");
        ini.close();
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(exe, {QStringLiteral("--config-dir"), dir});
        QVERIFY(process.waitForStarted(10000));
        QCOMPARE(answerStartUp(pty), QString());
        for (const QByteArray volt : {"3.1\n", "3.2\n", "3.3\n"})
            QCOMPARE(answerCycle(pty, {volt, "0.3\n", "1.0\n"}), QString());
        QCOMPARE(pty.readLine(15000), QByteArray("Meas:Volt?\n"));
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(15000));

        const QString log = QDir(dir).filePath("Log");
        const QStringList files = csvFiles(log);
        QCOMPARE(files.size(), 1);
        QFile file(log + "/" + files.first());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().endsWith("\n"));
        const QList<QByteArray> rows = rowsOf(log + "/" + files.first());
        QCOMPARE(rows.size(), 3);
        QVERIFY2(rows[0].startsWith("3.1,0.3,") && rows[2].startsWith("3.3,0.3,1.0,"), rows.join('\n').constData());
        QVERIFY(!QFileInfo::exists(program.file("Log")));
        QVERIFY(!QFileInfo::exists(program.file("Kelvane.ini")));
    }

private:
    QStringList m_messages;
};

QTEST_MAIN(TestDataLog)
#include "tst_datalog.moc"
